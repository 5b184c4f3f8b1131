// The achievements service login: the user's name and password go to the achievements client on
// the emulation thread, which trades them for a token; then tracking and hardcore mode are offered.
#pragma once

#include "core/achievements/achievements.h"

#include <QtWidgets/QDialog>

#include <functional>

class Error;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The emulation thread and the achievements client as the login dialog reaches them. The
// program's own goes to g_emu_thread and the Achievements functions.
class AchievementLoginClient
{
public:
  virtual ~AchievementLoginClient();

  // The one in use; the program's own unless replaced.
  static AchievementLoginClient& Get();
  // Null restores the program's own.
  static void Set(AchievementLoginClient* client);

  // UI thread.
  virtual void RunOnEmuThread(std::function<void()> function) = 0;
  virtual void ApplySettings() = 0;
  virtual void ResetSystem() = 0;
  // Under the achievements lock.
  virtual bool HasActiveGameLocked() = 0;

  // Emulation thread.
  virtual bool Login(const char* username, const char* password, Error* error) = 0;
  virtual bool IsMachineRunningOrPaused() = 0;
  virtual bool IsActive() = 0;
  virtual bool HasActiveGame() = 0;
  virtual bool IsHardcoreModeActive() = 0;
  virtual void SetHardcoreMode(bool enabled, bool force_display_message) = 0;
};

class AchievementLoginDialog final : public QDialog
{
  Q_OBJECT

public:
  AchievementLoginDialog(QWidget* parent, Achievements::LoginRequestReason reason);
  ~AchievementLoginDialog() override;

  Achievements::LoginRequestReason reason() const { return m_reason; }

private Q_SLOTS:
  void loginClicked();
  void cancelClicked();
  void processLoginResult(bool result, const QString& message);

private:
  void createWidgets();
  void enableUI(bool enabled);
  bool canEnableLoginButton() const;
  // Yes/No question; true for Yes.
  bool ask(const QString& title, const QString& text);
  static bool readCheevosFlag(const char* key);
  static void writeCheevosFlag(const char* key);

  Achievements::LoginRequestReason m_reason;
  QLabel* m_status = nullptr;
  QLineEdit* m_user_name = nullptr;
  QLineEdit* m_password = nullptr;
  QDialogButtonBox* m_button_box = nullptr;
  QPushButton* m_login = nullptr;
};
