/*
 * Carries a launch from a chosen path to a filled boot record through free functions that keep no
 * state between calls. A path is resolved to a database game, the game leads to a resume save if
 * one exists, and the user's answer about that save decides whether and how to boot. Failures come
 * back as values: an error text, a null game, an empty string or a choice not to proceed.
 */
#include "qt/gamelaunch.h"
#include "qt/mainwindow.h"
#include "qt/qtdialogs.h"

#include "core/arcade/arcade_database.h"
#include "core/arcade_database.h"
#include "core/arcade_machine_handler.h"
#include "core/save_state.h"
#include "core/system.h"

#include "common/file_system.h"
#include "common/path.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QTimeZone>

namespace GameLaunch {
// A null game marks failure. For an unrecognised file the path is filled in as well, so a
// non-empty path alone doesn't mean success.
StartPath ResolveStartPath(const QString& path)
{
  StartPath result;
  std::string normalized;
  Path::AppendNormalized(normalized, path.toStdString());
  // "/games/set.zip/" becomes "/games/set.zip"; the size test keeps a lone "/" from shrinking to
  // nothing.
  while (normalized.size() > 1 && normalized.back() == '/')
    normalized.pop_back();
  normalized = Path::Canonicalize(normalized);

  if (!FileSystem::FileExists(normalized.c_str()))
  {
    result.error = MainWindow::tr("Arcade launch path '%1' does not exist.").arg(QString::fromStdString(normalized));
    return result;
  }

  std::string real = Path::RealPath(normalized);
  // Falls back to the normalised path when RealPath yields nothing. The database lookup below uses
  // whichever was kept.
  result.path = real.empty() ? std::move(normalized) : std::move(real);
  result.game = ArcadeDatabase::GetGameForPath(result.path);
  if (!result.game)
  {
    result.error = MainWindow::tr("File '%1' is not a recognized Vorlax archive or G-Net CHD.")
                     .arg(QString::fromUtf8(Path::GetFileName(result.path)));
  }
  return result;
}

bool SupportsSaveStates(const ArcadeDatabase::GameEntry& game)
{
  const ArcadeDatabase::SystemEntry* system = ArcadeDatabase::GetSystem(game.system);
  if (!system)
    return false;
  // The handler is created just to answer this question and is destroyed on return.
  const std::unique_ptr<Arcade::MachineHandler> handler = Arcade::CreateMachineHandler(system->machineHandler);
  return handler && handler->SupportsSaveStates(game);
}

// A non-empty serial that the database doesn't know gives no second try by path.
const ArcadeDatabase::GameEntry* FindGame(const std::string& serial, const std::string& path)
{
  return serial.empty() ? ArcadeDatabase::GetGameForPath(path) : ArcadeDatabase::GetGame(serial);
}

std::string GetExistingResumeStatePath(const ArcadeDatabase::GameEntry* game)
{
  // The order matters: the null test guards both dereferences, and no handler is created for a
  // game without an id.
  if (!game || game->id.empty() || !SupportsSaveStates(*game))
    return {};
  std::string path = System::GetGameSaveStateFileName(game->id, -1);
  return FileSystem::FileExists(path.c_str()) ? path : std::string();
}

ResumeChoice PromptForResumeState(QWidget* parent, const std::string& resume_path)
{
  FileSystem::StatData sd;
  // The default ResumeChoice means boot without loading, so a missing save lets the launch
  // continue.
  if (resume_path.empty() || !FileSystem::StatFile(resume_path.c_str(), &sd))
    return {};

  const QString time = QDateTime::fromSecsSinceEpoch(sd.modification_time, Qt::UTC).toLocalTime().toString(Qt::TextDate);
  const QString load = MainWindow::tr("Load State");
  const QString fresh = MainWindow::tr("Fresh Boot");
  const QString remove = MainWindow::tr("Delete And Boot");
  const std::optional<QString> choice =
    QtDialogs::Choose(parent, MainWindow::tr("Load Resume State"),
                      MainWindow::tr("A resume save state was found for this game, saved at:\n\n%1.\n\nDo you want to load this "
                         "state, or start from a fresh boot?")
                        .arg(time),
                      {load, fresh, remove});
  // Cancelling the dialog is the one outcome that stops the launch.
  if (!choice.has_value())
    return {false, false};
  // Answers are matched by their translated text, so the three labels must differ in every
  // language.
  if (*choice == load)
    return {true, true};
  // A failed deletion is reported, but the fresh boot still goes ahead.
  if (*choice == remove && !FileSystem::DeleteFile(resume_path.c_str(), nullptr))
  {
    QtDialogs::Critical(parent, MainWindow::tr("Error"),
                        MainWindow::tr("Failed to delete save state file '%1'.").arg(QString::fromStdString(resume_path)));
  }
  return {false, true};
}

std::shared_ptr<SystemBootParameters> CreateBootParameters(std::string path, std::string set_name,
                                                           bool start_media_capture)
{
  auto params = std::make_shared<SystemBootParameters>();
  params->filename = std::move(path);
  params->arcade_game_id = std::move(set_name);
  params->public_launch = true;
  params->start_media_capture = start_media_capture;
  return params;
}

// Widened before multiplying: 30,000,000 * 100 would overflow a 32-bit int. Division truncates, so
// 2 of 3 gives 66.
int GetProgressPercent(int current, int total)
{
  return (total > 0) ? static_cast<int>(static_cast<s64>(current) * 100 / total) : 0;
}

} // namespace GameLaunch
