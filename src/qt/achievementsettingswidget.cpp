/*
 * Builds the achievements settings page: a grid of switches bound to the "Cheevos" settings and an
 * account box with one button for both login and logout. The enable switch governs whether the
 * other switches can be used. The account text is worked out from the stored user name and token,
 * not from the client's state. Because a login can change settings behind the widgets, the
 * switches and the account box are read again whenever the page is shown and after its own login
 * dialog closes.
 */
#include "qt/achievementsettingswidget.h"
#include "qt/achievementlogindialog.h"
#include "qt/qtemuthread.h"
#include "qt/qthost_services.h"
#include "qt/settingswindow.h"
#include "qt/settingwidgetbinder.h"

#include "core/achievements/achievements.h"
#include "core/host.h"

#include "common/ini_settings_interface.h"

#include <QtCore/QDateTime>
#include <QtCore/QSignalBlocker>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace SWB = SettingWidgetBinder;

AchievementSettingsWidget::AchievementSettingsWidget(SettingsWindow* dialog, QWidget* parent) : QWidget(parent)
{
  SettingsInterface* sif = dialog->gameSettingsInterface();
  QVBoxLayout* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);

  QGroupBox* settings = new QGroupBox(tr("Settings"), this);
  QGridLayout* grid = new QGridLayout(settings);
  // Creates one switch, binds it to its key and places it in the grid. The object name is the
  // settings key itself, and updateLoginDialogSwitches reads it back to look up the value, so
  // renaming a box would make it read another key.
  const auto bind = [&](int row, int column, const QString& title, const char* key, bool default_value,
                        const QString& help) {
    QCheckBox* box = new QCheckBox(title, settings);
    box->setObjectName(QString::fromLatin1(key));
    box->setToolTip(help);
    SWB::BindWidgetToBoolSetting(sif, box, "Cheevos", key, default_value);
    grid->addWidget(box, row, column);
    return box;
  };
  m_enable = bind(0, 0, tr("Enable Achievements"), "Enabled", false,
                  tr("When enabled and logged in, Vorlax will scan for achievements on startup."));
  m_hardcore = bind(0, 1, tr("Enable Hardcore Mode"), "ChallengeMode", false,
                    tr("\"Challenge\" mode for achievements, including leaderboard tracking. Disables save states, "
                       "cheats, and slowdown functions."));
  // Every switch except m_enable belongs here; one left out would stay usable while achievements
  // are off. The braces evaluate in order, so the boxes are created row by row, which also sets
  // their default tab order.
  m_dependent_options = {
    m_hardcore,
    bind(1, 0, tr("Show Notifications"), "Notifications", true,
         tr("Displays popup messages on events such as achievement unlocks and game completion.")),
    bind(1, 1, tr("Show Leaderboard Notifications"), "LeaderboardNotifications", true,
         tr("Displays popup messages when starting, submitting, or failing a leaderboard challenge.")),
    bind(2, 0, tr("Enable Sound Effects"), "SoundEffects", true,
         tr("Plays sound effects for events such as achievement unlocks and leaderboard submissions.")),
    bind(2, 1, tr("Show In-Game Overlays"), "Overlays", true,
         tr("Shows icons in the screen corner when a challenge or primed achievement is active.")),
    bind(3, 0, tr("Enable Encore Mode"), "EncoreMode", false,
         tr("When enabled, each session will behave as if no achievements have been unlocked.")),
    bind(3, 1, tr("Enable Spectator Mode"), "SpectatorMode", false,
         tr("When enabled, Vorlax will assume all achievements are locked and not send any unlock notifications "
            "to the server.")),
    bind(4, 0, tr("Test Unofficial Achievements"), "UnofficialTestMode", false,
         tr("When enabled, Vorlax will list achievements from unofficial sets. These achievements are not tracked "
            "by RetroAchievements.")),
  };
  layout->addWidget(settings);

  QGroupBox* account = new QGroupBox(tr("Account"), this);
  QHBoxLayout* account_layout = new QHBoxLayout(account);
  m_login_status = new QLabel(account);
  m_login_status->setObjectName(QStringLiteral("loginStatus"));
  m_login_status->setWordWrap(true);
  account_layout->addWidget(m_login_status, 1);
  m_login_button = new QPushButton(account);
  m_login_button->setObjectName(QStringLiteral("loginButton"));
  account_layout->addWidget(m_login_button);
  layout->addWidget(account);
  layout->addStretch(1);

  // Connected after the switches were bound, so changes made during binding did not reach this
  // slot; the direct calls below set the first state.
  connect(m_enable, &QCheckBox::stateChanged, this, &AchievementSettingsWidget::updateEnableState);
  connect(m_login_button, &QPushButton::clicked, this, &AchievementSettingsWidget::onLoginLogoutClicked);
  updateEnableState();
  updateLoginState();
}

AchievementSettingsWidget::~AchievementSettingsWidget() = default;

void AchievementSettingsWidget::showEvent(QShowEvent* event)
{
  QWidget::showEvent(event);
  updateLoginDialogSwitches();
  updateLoginState();
}

// The login dialog, this page's or the one the main window opens, switches tracking and hardcore mode
// on in the settings itself: the switches show what the settings hold now, without writing them again.
void AchievementSettingsWidget::updateLoginDialogSwitches()
{
  for (QCheckBox* box : {m_enable, m_hardcore})
  {
    // Blocking the box's signals keeps setChecked from reaching the binding, and the blocker ends
    // with each pass of the loop.
    const QSignalBlocker blocker(box);
    box->setChecked(Host::GetBaseBoolSettingValue("Cheevos", box->objectName().toLatin1().constData(), false));
  }
  // The blocked signals also kept this from running through its connection, so it is called
  // directly.
  updateEnableState();
}

// Only the usable state changes: a switch that is on stays checked while greyed out, and its
// setting is kept.
void AchievementSettingsWidget::updateEnableState()
{
  const bool enabled = m_enable->isChecked();
  for (QCheckBox* box : m_dependent_options)
    box->setEnabled(enabled);
}

void AchievementSettingsWidget::updateLoginState()
{
  const std::string username = Host::GetBaseStringSettingValue("Cheevos", "Username", "");
  // Both values must be present: a user name without a token shows as not logged in.
  const bool logged_in = !username.empty() && !Host::GetBaseStringSettingValue("Cheevos", "Token", "").empty();
  if (logged_in)
  {
    // Seconds since the Unix epoch, stored as text. A missing or unreadable value becomes 0 and
    // shows as the start of 1970, while 86400 gives one day later; the date is displayed in local
    // time.
    const qint64 timestamp =
      QString::fromStdString(Host::GetBaseStringSettingValue("Cheevos", "LoginTimestamp", "0")).toLongLong();
    m_login_status->setText(tr("Username: %1\nLogin token generated on %2.")
                              .arg(QString::fromStdString(username))
                              .arg(QDateTime::fromSecsSinceEpoch(timestamp).toString(Qt::TextDate)));
    m_login_button->setText(tr("Logout"));
  }
  else
  {
    m_login_status->setText(tr("Not Logged In."));
    m_login_button->setText(tr("Login..."));
  }
}

// A stored token makes the click a logout; without one it opens the login dialog.
void AchievementSettingsWidget::onLoginLogoutClicked()
{
  if (!Host::GetBaseStringSettingValue("Cheevos", "Token", "").empty())
  {
    // The stored credentials go at once; the client forgets the user and its game on its own thread.
    {
      // The lock covers just the three deletions and is released before the save is queued and the
      // account box reads the settings again.
      const auto lock = Host::GetSettingsLock();
      if (SettingsInterface* sif = Host::Internal::GetBaseSettingsLayer())
      {
        for (const char* key : {"Username", "Token", "LoginTimestamp"})
          sif->DeleteValue("Cheevos", key);
      }
    }
    QtHost::QueueSettingsSave();
    if (g_emu_thread)
      g_emu_thread->runOnEmuThread([]() { Achievements::Logout(); });
    // Works from the settings, so the box need not wait for the logout queued above.
    updateLoginState();
    return;
  }

  // exec() blocks here until the dialog closes, so it can live on the stack. UserInitiated selects
  // the ordinary instructions and means that Cancel leaves hardcore mode alone.
  AchievementLoginDialog login(this, Achievements::LoginRequestReason::UserInitiated);
  login.exec();
  // The dialog's result is not needed: both refreshes read the settings, so a cancelled login
  // simply shows the stored state again.
  updateLoginDialogSwitches();
  updateLoginState();
}
