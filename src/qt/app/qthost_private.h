// State of the desktop program shared by its entry point and its host functions.
#pragma once

#include "qt/qthost_config.h"

#include <QtWidgets/QApplication>

namespace QtHost {

extern CommandLineOptions s_options;

// Parses the command line, sets up the folders and installs the settings file as the base layer.
// False when the program must end (exit code 1).
bool ParseCommandLineAndInitializeConfig(QApplication& app);

// Saves and removes the base settings layer at exit.
void ShutdownConfig();

} // namespace QtHost
