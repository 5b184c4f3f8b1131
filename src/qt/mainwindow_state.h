// The main window's view of the machine: written by its system-state slots on the UI thread,
// read by every part of the window (and by waits of the emulation-thread requests).
#pragma once

#include <QtCore/QString>
#include <QtGui/QIcon>

namespace MainWindowState {

bool MachineExists();
bool MachinePaused();
void SetMachineExists(bool exists);
void SetMachinePaused(bool paused);

// The running game as last reported by the emulation thread.
struct RunningGame
{
  QString path;
  QString serial;
  QString title;
  QIcon icon;
};
const RunningGame& GetRunningGame();
void SetRunningGame(RunningGame game);

} // namespace MainWindowState
