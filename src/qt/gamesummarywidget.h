// The "Summary" page of a game's settings window: what is known about the set (path, title, region,
// genre, manufacturer, release, controls), its custom title in the game list, and its bezel.
#pragma once

#include <QtWidgets/QWidget>

#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class SettingsWindow;

class GameSummaryWidget final : public QWidget
{
  Q_OBJECT

public:
  GameSummaryWidget(const std::string& path, const std::string& set_name, SettingsWindow* dialog, QWidget* parent);
  ~GameSummaryWidget() override;

  // "1996, 1-2 players": the year when known and the player count when known; empty otherwise.
  static QString GetReleaseInfoText(unsigned year, unsigned min_players, unsigned max_players);
  // "2 x Arcade / 8-Way, Lightgun" for the set's record in the port table; empty without one.
  static QString GetControllersText(const std::string& set_name);

private Q_SLOTS:
  void onBezelEnabledChanged(bool checked);
  void onBezelBrowseClicked();
  void onBezelClearClicked();
  void onBezelPathEditingFinished();

private:
  struct Ui
  {
    QLineEdit* path;
    QLineEdit* title;
    QPushButton* restoreTitle;
    QLineEdit* serial;
    QLineEdit* region;
    QLineEdit* genre;
    QLineEdit* developer;
    QLineEdit* releaseInfo;
    QLineEdit* controllers;
    QCheckBox* bezelEnabled;
    QLineEdit* bezelPath;
    QPushButton* bezelBrowse;
    QPushButton* bezelClear;
  };

  void setupUi();
  void refreshTitle();
  void loadBezelSettings();
  void updateWindowTitle();
  void onTitleEdited();
  void onRestoreTitleClicked();
  void refreshGameListModel();
  // Tells the main window whether a bezel is shown, then saves the game's file.
  void commitBezel(bool shown);

  SettingsWindow* m_dialog;
  std::string m_path;
  std::string m_set_name;
  Ui m_ui;
};
