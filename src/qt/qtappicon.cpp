#include "qt/qthost.h"

#include <QtGui/QGuiApplication>

// The resources that carry the program's own icon come with the main window; until they are
// loaded this is whatever icon the application has been given.
QIcon QtHost::GetAppIcon()
{
  return QGuiApplication::windowIcon();
}
