/*
 * Asks for a user name and password, runs the login on the emulation thread and brings the result
 * back to the dialog. A click on Login copies the fields, disables the controls and queues the
 * call; its outcome reaches processLoginResult, which either opens the fields for another try or
 * offers tracking and hardcore mode and then closes. The dialog reaches the emulation thread and
 * the achievements client through a replaceable AchievementLoginClient, while the two flags are
 * read from and written to the base settings directly.
 */
#include "qt/achievementlogindialog.h"
#include "qt/mainwindow.h"
#include "qt/qtdialogs.h"
#include "qt/qtemuthread.h"
#include "qt/qthost_services.h"
#include "qt/qtthreadhandoff.h"

#include "core/host.h"
#include "core/system.h"

#include "common/error.h"
#include "common/settings_interface.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtGui/QFont>
#include <QtGui/QPixmap>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace {

class ProgramLoginClient final : public AchievementLoginClient
{
public:
  void RunOnEmuThread(std::function<void()> function) override
  {
    // Without an emulation thread the function is dropped and never called; the two requests below
    // are skipped in the same way.
    if (g_emu_thread)
      g_emu_thread->runOnEmuThread(function);
  }
  void ApplySettings() override
  {
    if (g_emu_thread)
      g_emu_thread->applySettings(false);
  }
  void ResetSystem() override
  {
    if (g_emu_thread)
      g_emu_thread->resetSystem();
  }
  bool HasActiveGameLocked() override
  {
    // The lock lives until the result has been computed, which lets the UI thread ask. The plain
    // HasActiveGame below takes no lock and is the one used in work queued to the emulation
    // thread.
    const auto lock = Achievements::GetLock();
    return Achievements::HasActiveGame();
  }

  bool Login(const char* username, const char* password, Error* error) override
  {
    return Achievements::Login(username, password, error);
  }
  bool IsMachineRunningOrPaused() override { return System::IsRunning() || System::IsPaused(); }
  bool IsActive() override { return Achievements::IsActive(); }
  bool HasActiveGame() override { return Achievements::HasActiveGame(); }
  bool IsHardcoreModeActive() override { return Achievements::IsHardcoreModeActive(); }
  void SetHardcoreMode(bool enabled, bool force_display_message) override
  {
    Achievements::SetHardcoreMode(enabled, force_display_message);
  }
};

ProgramLoginClient s_program_client;
// Never null: it starts at the program's own client, and Set puts that one back when given null.
AchievementLoginClient* s_client = &s_program_client;

} // namespace

AchievementLoginClient::~AchievementLoginClient() = default;

AchievementLoginClient& AchievementLoginClient::Get()
{
  return *s_client;
}

// Only the pointer is kept, so the caller still owns the client and must keep it alive until
// another is set.
void AchievementLoginClient::Set(AchievementLoginClient* client)
{
  s_client = client ? client : &s_program_client;
}

AchievementLoginDialog::AchievementLoginDialog(QWidget* parent, Achievements::LoginRequestReason reason)
  : QDialog(parent), m_reason(reason)
{
  // Must come before the connections, which use the widgets it creates, and after m_reason is set,
  // which picks the instruction text.
  createWidgets();

  connect(m_button_box, &QDialogButtonBox::accepted, this, &AchievementLoginDialog::loginClicked);
  connect(m_button_box, &QDialogButtonBox::rejected, this, &AchievementLoginDialog::cancelClicked);
  // Runs on each edit of either field, so clearing one turns Login off again.
  const auto update_login = [this]() { m_login->setEnabled(canEnableLoginButton()); };
  connect(m_user_name, &QLineEdit::textChanged, this, update_login);
  connect(m_password, &QLineEdit::textChanged, this, update_login);
}

AchievementLoginDialog::~AchievementLoginDialog() = default;

void AchievementLoginDialog::createWidgets()
{
  setWindowTitle(tr("RetroAchievements Login"));
  setWindowModality(Qt::WindowModal);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);

  QVBoxLayout* vertical = new QVBoxLayout(this);

  QHBoxLayout* header = new QHBoxLayout();
  QLabel* picture = new QLabel(this);
  picture->setObjectName(QStringLiteral("label"));
  picture->setPixmap(QPixmap(QStringLiteral(":/icons/emblem-person-blue.png")).scaled(
    32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  header->addWidget(picture);
  QLabel* title = new QLabel(tr("RetroAchievements Login"), this);
  title->setObjectName(QStringLiteral("label_2"));
  QFont font = title->font();
  font.setPointSize(14);
  font.setBold(false);
  title->setFont(font);
  title->setAlignment(Qt::AlignLeading | Qt::AlignLeft | Qt::AlignTop);
  header->addWidget(title, 1);
  vertical->addLayout(header);

  QLabel* instructions = new QLabel(this);
  instructions->setObjectName(QStringLiteral("instructionText"));
  instructions->setWordWrap(true);
  if (m_reason == Achievements::LoginRequestReason::TokenInvalid)
  {
    instructions->setText(tr("<strong>Your RetroAchievements login token is no longer valid.</strong> You must "
                             "re-enter your credentials for achievements to be tracked. Your password will not be "
                             "saved in Vorlax, an access token will be generated and used instead."));
  }
  else
  {
    const QString site = QString::fromStdString(
      Host::GetBaseStringSettingValue("Cheevos", "WebsiteURL", "https://retroachievements.org/"));
    instructions->setText(tr("Please enter user name and password for %1 below. Your password will not be saved in "
                             "Vorlax, an access token will be generated and used instead.")
                            .arg(site.toHtmlEscaped()));
  }
  vertical->addWidget(instructions);

  // The expanding spacer takes up spare height, which keeps the form and the footer at the bottom.
  vertical->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));

  QFormLayout* form = new QFormLayout();
  m_user_name = new QLineEdit(this);
  m_user_name->setObjectName(QStringLiteral("userName"));
  form->addRow(tr("User Name:"), m_user_name);
  m_password = new QLineEdit(this);
  m_password->setObjectName(QStringLiteral("password"));
  m_password->setEchoMode(QLineEdit::Password);
  form->addRow(tr("Password:"), m_password);
  vertical->addLayout(form);

  QHBoxLayout* footer = new QHBoxLayout();
  m_status = new QLabel(tr("Ready..."), this);
  m_status->setObjectName(QStringLiteral("status"));
  footer->addWidget(m_status, 1);
  m_button_box = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
  m_button_box->setObjectName(QStringLiteral("buttonBox"));
  m_login = m_button_box->addButton(tr("&Login"), QDialogButtonBox::AcceptRole);
  // Both fields start empty and no textChanged has fired yet, so the initial state is set by hand.
  m_login->setEnabled(false);
  footer->addWidget(m_button_box);
  vertical->addLayout(footer);

  // 410 wide, and tall enough for the whole instruction text (a translation may wrap to more lines).
  setFixedSize(410, std::max(190, vertical->totalHeightForWidth(410)));
}

void AchievementLoginDialog::loginClicked()
{
  // The text is copied here because widgets may only be used on the UI thread, and the login runs
  // on another.
  std::string username = m_user_name->text().toStdString();
  std::string password = m_password->text().toStdString();

  m_status->setText(tr("Logging in..."));
  enableUI(false);

  // The dialog may be closed (Escape, the close control) and destroyed while the login runs: the
  // result is then dropped.
  QPointer<AchievementLoginDialog> dialog(this);
  AchievementLoginClient::Get().RunOnEmuThread(
    [dialog = std::move(dialog), username = std::move(username), password = std::move(password)]() mutable {
      Error error;
      const bool result = AchievementLoginClient::Get().Login(username.c_str(), password.c_str(), &error);
      std::fill(password.begin(), password.end(), '\0');
      password.clear();
      // The hand-off targets the application object, not the dialog, so delivering it does not
      // depend on the dialog still existing. The error text is turned into a QString first, since
      // the Error is local to the outer function.
      QtThreadHandOff::Queue(
        QCoreApplication::instance(),
        [dialog = std::move(dialog), result, message = QString::fromStdString(error.GetDescription())]() {
          if (dialog)
            dialog->processLoginResult(result, message);
        });
    });
}

// Giving up after the token was rejected can also switch hardcore mode off. For example, with a
// paused machine, achievements active, no game known to the client and hardcore on,
// SetHardcoreMode(false, true) is called; if a single one of these differs, the mode is left
// alone. A login the user started skips all of this.
void AchievementLoginDialog::cancelClicked()
{
  if (m_reason == Achievements::LoginRequestReason::TokenInvalid && MainWindow::s_machine_exists)
  {
    // The state is tested inside the queued function, so the decision uses what holds when it runs
    // on the emulation thread. It captures nothing from the dialog, which closes below without
    // waiting for it.
    AchievementLoginClient::Get().RunOnEmuThread([]() {
      AchievementLoginClient& client = AchievementLoginClient::Get();
      if (client.IsMachineRunningOrPaused() && client.IsActive() && !client.HasActiveGame() &&
          client.IsHardcoreModeActive())
      {
        client.SetHardcoreMode(false, true);
      }
    });
  }
  done(QDialog::Rejected);
}

// Runs once per login attempt, and only if the dialog still exists. A failure keeps the dialog
// open with the typed text in place; a success closes it as accepted, whatever the answers to the
// questions.
void AchievementLoginDialog::processLoginResult(bool result, const QString& message)
{
  if (!result)
  {
    QtDialogs::Critical(
      this, tr("Login Error"),
      tr("Login failed.\nError: %1\n\nPlease check your username and password, and try again.").arg(message));
    m_status->setText(tr("Login failed."));
    enableUI(true);
    return;
  }

  // The question is only put when the flag is off, as && stops at the first false operand.
  // Answering No leaves the flag as it was and carries on.
  if (!readCheevosFlag("Enabled") &&
      ask(tr("Enable Achievements"),
          tr("Achievement tracking is not currently enabled. Your login will have no effect until after tracking is "
             "enabled.\n\nDo you want to enable tracking now?")))
  {
    writeCheevosFlag("Enabled");
  }

  // Asked independently of the answer above, so hardcore mode can be chosen even while tracking
  // stays off.
  if (!readCheevosFlag("ChallengeMode") &&
      ask(tr("Enable Hardcore Mode"),
          tr("Hardcore mode is not currently enabled. Enabling hardcore mode allows you to set times, scores, and "
             "participate in game-specific leaderboards.\n\nHowever, hardcore mode also prevents the usage of save "
             "states, cheats and slowdown functionality.\n\nDo you want to enable hardcore mode?")))
  {
    writeCheevosFlag("ChallengeMode");
    // The reset is offered only after the flag has been written and applied, and only with a game
    // active. With no game, the flag is stored and no second question appears.
    if (AchievementLoginClient::Get().HasActiveGameLocked() &&
        ask(tr("Reset System"),
            tr("Hardcore mode will not be enabled until the system is reset. Do you want to reset the system now?")))
    {
      AchievementLoginClient::Get().ResetSystem();
    }
  }

  done(QDialog::Accepted);
}

void AchievementLoginDialog::enableUI(bool enabled)
{
  m_user_name->setEnabled(enabled);
  m_password->setEnabled(enabled);
  m_button_box->button(QDialogButtonBox::Cancel)->setEnabled(enabled);
  // Enabling the controls does not force Login on: with "user" and an empty password it stays
  // disabled until something is typed.
  m_login->setEnabled(enabled && canEnableLoginButton());
}

// Only emptiness is tested, so a single space counts as input.
bool AchievementLoginDialog::canEnableLoginButton() const
{
  return !m_user_name->text().isEmpty() && !m_password->text().isEmpty();
}

bool AchievementLoginDialog::ask(const QString& title, const QString& text)
{
  // No default button is named, and every result other than Yes counts as a refusal.
  return QtDialogs::Question(this, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton) ==
         QMessageBox::Yes;
}

bool AchievementLoginDialog::readCheevosFlag(const char* key)
{
  // A key missing from the settings reads as off, so its question is asked.
  return Host::GetBaseBoolSettingValue("Cheevos", key, false);
}

// Can only switch a flag on. The inner block releases the settings lock before the save is queued
// and the settings are applied, so neither starts with the lock held here.
void AchievementLoginDialog::writeCheevosFlag(const char* key)
{
  {
    const auto lock = Host::GetSettingsLock();
    if (SettingsInterface* sif = Host::Internal::GetBaseSettingsLayer())
      sif->SetBoolValue("Cheevos", key, true);
  }
  QtHost::QueueSettingsSave();
  AchievementLoginClient::Get().ApplySettings();
}
