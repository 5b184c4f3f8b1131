// The "Game List" page of the global settings: the content directories (with or without their
// subfolders), the excluded paths, and the two refresh buttons. Every change refreshes the main
// window's game list.
#pragma once

#include <QtWidgets/QWidget>

#include <string>

class QListWidget;
class QTableWidget;
class QToolButton;
class QPushButton;
class SettingsWindow;

class GameListSettingsWidget final : public QWidget
{
  Q_OBJECT

public:
  GameListSettingsWidget(SettingsWindow* dialog, QWidget* parent);
  ~GameListSettingsWidget() override;

  // Also the main window's way to add a content directory.
  void addExcludedPath(const std::string& path);

  QTableWidget* directoryList() const { return m_ui.searchDirectoryList; }
  QListWidget* excludedPathList() const { return m_ui.excludedPaths; }

public Q_SLOTS:
  void addSearchDirectory(QWidget* parent_widget);

private Q_SLOTS:
  void onDirectoryListContextMenuRequested(const QPoint& point);
  void onAddSearchDirectoryButtonClicked();
  void onRemoveSearchDirectoryButtonClicked();
  void onSearchDirectoriesSelectionChanged();
  void onAddExcludedFileButtonClicked();
  void onAddExcludedFolderButtonClicked();
  void onRemoveExcludedPathButtonClicked();
  void onExcludedPathsSelectionChanged();
  void onScanForNewGamesClicked();
  void onRescanAllGamesClicked();

protected:
  bool event(QEvent* event) override;

private:
  struct Ui
  {
    QToolButton* addSearchDirectoryButton;
    QToolButton* removeSearchDirectoryButton;
    QTableWidget* searchDirectoryList;
    QToolButton* addExcludedFile;
    QToolButton* addExcludedFolder;
    QToolButton* removeExcludedPath;
    QListWidget* excludedPaths;
    QPushButton* scanForNewGames;
    QPushButton* rescanAllGames;
  };

  void setupUi();
  void refreshDirectoryList();
  void storeSearchDirectory(const std::string& path, bool recursive);
  void forgetSearchDirectory(const std::string& path);

  Ui m_ui;
};
