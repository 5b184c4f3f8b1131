// The "Achievements" page: switches for the achievements client (tracking, hardcore mode, notifications,
// sounds, overlays, encore, spectator and unofficial modes) and the account, with the login dialog and a
// logout. Global settings only.
#pragma once

#include <QtWidgets/QWidget>

class QCheckBox;
class QLabel;
class QPushButton;
class SettingsWindow;

class AchievementSettingsWidget final : public QWidget
{
  Q_OBJECT

public:
  AchievementSettingsWidget(SettingsWindow* dialog, QWidget* parent);
  ~AchievementSettingsWidget() override;

protected:
  void showEvent(QShowEvent* event) override;

private Q_SLOTS:
  void onLoginLogoutClicked();
  void updateEnableState();
  void updateLoginState();

private:
  void updateLoginDialogSwitches();

  QCheckBox* m_enable = nullptr;
  QCheckBox* m_hardcore = nullptr;
  QList<QCheckBox*> m_dependent_options;
  QLabel* m_login_status = nullptr;
  QPushButton* m_login_button = nullptr;
};
