// Start-up of vorlax-qt to its main window on the screen, against a Qt program that only shows an
// empty QMainWindow, started alternately in the same run. Needs an X server (run under tests/tools/with_xvfb.sh).
// A sample is the time from spawning the program to the X server's MapNotify of a top-level window
// whose _NET_WM_PID is the child's. Goal: vorlax-qt's median at most 3 times the reference's.
#include "qt_program_settings.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The _NET_WM_PID of a window, or 0.
pid_t GetWindowPid(Display* display, Window window, Atom pid_atom)
{
  Atom type;
  int format;
  unsigned long count, remaining;
  unsigned char* data = nullptr;
  pid_t pid = 0;
  if (XGetWindowProperty(display, window, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &remaining,
                         &data) == Success &&
      data)
  {
    if (type == XA_CARDINAL && format == 32 && count == 1)
      pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
    XFree(data);
  }
  return pid;
}

// Seconds from spawning the program until its first top-level window is mapped; negative on failure.
double TimeToWindowShown(Display* display, const std::vector<std::string>& argv)
{
  const Window root = DefaultRootWindow(display);
  const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
  XSelectInput(display, root, SubstructureNotifyMask);
  XSync(display, True);

  std::vector<char*> args;
  for (const std::string& arg : argv)
    args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  const Clock::time_point start = Clock::now();
  pid_t pid;
  if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
    return -1.0;

  double seconds = -1.0;
  while (seconds < 0.0 && Clock::now() - start < std::chrono::seconds(60))
  {
    if (!XPending(display))
    {
      usleep(200);
      continue;
    }
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == MapNotify && GetWindowPid(display, event.xmap.window, pid_atom) == pid)
      seconds = std::chrono::duration<double>(Clock::now() - start).count();
  }

  kill(pid, SIGTERM);
  int status;
  waitpid(pid, &status, 0);
  XSelectInput(display, root, NoEventMask);
  XSync(display, True);
  return seconds;
}

double Median(std::vector<double> values)
{
  std::sort(values.begin(), values.end());
  return values.empty() ? 0.0 : values[values.size() / 2];
}

void BM_StartupToWindowShown(benchmark::State& state)
{
  Display* display = XOpenDisplay(nullptr);
  if (!display)
  {
    state.SkipWithError("No X display: run under tests/tools/with_xvfb.sh.");
    return;
  }

  // A settings file of the current version (no first-run wizard), no game-controller input.
  const TestSupport::TempDir folder;
  const std::string settings = WriteProgramSettings(folder);
  setenv("XDG_RUNTIME_DIR", folder.Path().c_str(), 1);
  unsetenv("QT_QPA_PLATFORM");

  std::vector<double> program_times, reference_times;
  for (auto _ : state)
  {
    const double program = TimeToWindowShown(display, {VORLAX_QT_PATH, "-settings", settings});
    const double reference = TimeToWindowShown(display, {VORLAX_EMPTY_WINDOW_PATH});
    if (program < 0.0 || reference < 0.0)
    {
      state.SkipWithError("A program did not show its window.");
      break;
    }
    state.SetIterationTime(program);
    program_times.push_back(program);
    reference_times.push_back(reference);
  }

  const double program = Median(program_times);
  const double reference = Median(reference_times);
  state.counters["vorlax_ms"] = program * 1000.0;
  state.counters["empty_window_ms"] = reference * 1000.0;
  state.counters["ratio"] = (reference > 0.0) ? program / reference : 0.0;
  XCloseDisplay(display);
}
BENCHMARK(BM_StartupToWindowShown)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
