// The content directories of the game list ("GameList"/"Paths" scanned without subfolders,
// "RecursivePaths" with them) as the game list page and the setup wizard edit them: a folder is
// in at most one of the two lists, and folders are compared byte for byte (two folders that
// differ in letter case are two folders here).
#pragma once

#include <QtCore/QString>

#include <functional>
#include <optional>
#include <string>
#include <utility>

class QAbstractButton;
class QPoint;
class QTableWidget;
class QWidget;
class SettingsInterface;

namespace ContentDirectories {

// Removes every occurrence of exactly `path` from a string list; true when one was there.
bool RemovePath(SettingsInterface& si, const char* section, const char* key, const std::string& path);

// Each of these takes the settings lock for its base-layer calls and leaves committing to the caller.
// Moves the folder into the list of its scan mode.
void StorePath(const std::string& path, bool recursive);
// Removes the folder from "Paths", else from "RecursivePaths"; true when it was in one.
bool ForgetPath(const std::string& path);

// The first content directory that exists ("Paths" before "RecursivePaths", in stored order), where
// a file dialog for a set starts; empty when there is none.
QString FirstExistingFolder();

// Whole-row single selection, alternating rows, no grid or vertical header, a context menu.
void SetupTable(QTableWidget* table);
// The folder column takes what the "Scan Subfolders" column, as wide as its heading, leaves.
void ResizeColumns(QTableWidget* table);
// Rebuilds the table from the settings, sorted, with the remove button disabled. A row's check
// box moves its folder between the lists, commits, then calls `on_toggled`.
void FillTable(QTableWidget* table, QAbstractButton* remove_button, const std::function<void()>& on_toggled);
// Asks for a folder (the chooser opening in `start_dir`), then whether to scan its subfolders; no value
// when either was cancelled.
std::optional<std::pair<std::string, bool>> AskForDirectory(QWidget* chooser_parent, QWidget* question_parent,
                                                            const QString& start_dir = {});
// Takes the current row's folder out of the table; no value without a current row.
std::optional<std::string> TakeCurrentRow(QTableWidget* table);
// The "Remove" / "Open ..." menu of a selected row.
void ShowContextMenu(QTableWidget* table, const QPoint& point, const QString& open_text,
                     const std::function<void()>& remove);

} // namespace ContentDirectories
