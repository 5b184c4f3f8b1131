// State of the desktop program shared by its entry point and its host functions.
#pragma once

#include "qt/qthost_config.h"

#include <QtWidgets/QApplication>

#include <optional>

namespace QtHost {

extern CommandLineOptions s_options;

// What the program answers before Qt opens a display: "-help" and "-version", and the refusal to
// start without a display. The exit code, or no value to go on.
std::optional<int> AnswerBeforeDisplay(int argc, char* argv[]);

// Parses the command line, sets up the folders and installs the settings file as the base layer.
// False when the program must end (exit code 1).
bool ParseCommandLineAndInitializeConfig(QApplication& app);

// Saves and removes the base settings layer at exit.
void ShutdownConfig();

// Error reports made before the main window existed are held; from now on they go to the window,
// the held ones first.
void ShowHeldErrorReports();

// The program is ending: reports made from now on (and those that reach a closing window) are held
// for ShowErrorReportsHeldAtExit.
void HoldErrorReportsForExit();

// What went wrong on the way out (a board's memory or the settings not written), once the machine is
// gone: in boxes, or on standard error when nobody is there to read them (a termination request, or
// what the last settings save reports after the window has closed).
// `on_screen` is asked before each report (a termination request may come while a box is open).
void ShowErrorReportsHeldAtExit(bool (*on_screen)());

} // namespace QtHost
