#include "qt/logwindow.h"

LogWindow* g_log_window = nullptr;

LogWindow::LogWindow() = default;

LogWindow::~LogWindow() = default;

void LogWindow::updateSettings()
{
}

void LogWindow::updateWindowTitle()
{
}

void LogWindow::reattachToMainWindow()
{
}
