// Turning the user's choice of a game into a boot request: the path checks of Start File, the
// resume-state question and the boot record.
#pragma once

#include "common/types.h"

#include <QtCore/QString>

#include <memory>
#include <string>

class QWidget;
struct SystemBootParameters;

namespace ArcadeDatabase {
struct GameEntry;
}

namespace GameLaunch {

// A path from a file dialog or a drop, checked: normalised (no trailing '/'), existing, links
// resolved, and known to the arcade database. On failure `error` holds the text to show.
struct StartPath
{
  std::string path;
  const ArcadeDatabase::GameEntry* game = nullptr;
  QString error;
};
StartPath ResolveStartPath(const QString& path);

// The game's machine handler can save states; a missing system or handler cannot.
bool SupportsSaveStates(const ArcadeDatabase::GameEntry& game);
// The database game of a game-list entry: by set name, else by path.
const ArcadeDatabase::GameEntry* FindGame(const std::string& serial, const std::string& path);
// The set's resume save when the game supports states and the file exists, else empty.
std::string GetExistingResumeStatePath(const ArcadeDatabase::GameEntry* game);

struct ResumeChoice
{
  bool load = false;
  bool proceed = true;
};
// Asks whether to continue from the resume save at `resume_path` (Load State, Fresh Boot, Delete
// And Boot, Cancel). No question when there is no such file.
ResumeChoice PromptForResumeState(QWidget* parent, const std::string& resume_path);

std::shared_ptr<SystemBootParameters> CreateBootParameters(std::string path, std::string set_name,
                                                           bool start_media_capture);

// Game-list refresh progress in whole percent; 0 when the total is unknown.
int GetProgressPercent(int current, int total);

} // namespace GameLaunch
