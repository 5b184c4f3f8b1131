/*
 * Holds the machine flags and the running game in file-local variables behind plain getters and
 * setters; GetRunningGame returns a reference, so a later SetRunningGame changes what its holder
 * sees.
 */
#include "qt/mainwindow_state.h"

#include <utility>

namespace MainWindowState {
namespace {
bool s_machine_exists = false;
bool s_machine_paused = false;
RunningGame s_running_game;
} // namespace

bool MachineExists()
{
  return s_machine_exists;
}

bool MachinePaused()
{
  return s_machine_paused;
}

void SetMachineExists(bool exists)
{
  s_machine_exists = exists;
}

void SetMachinePaused(bool paused)
{
  s_machine_paused = paused;
}

const RunningGame& GetRunningGame()
{
  return s_running_game;
}

void SetRunningGame(RunningGame game)
{
  s_running_game = std::move(game);
}

} // namespace MainWindowState
