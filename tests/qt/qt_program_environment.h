// The environment a spawned program runs in: the test's own runtime folder and
// no D-Bus session.
#pragma once

#include <QtCore/QProcessEnvironment>
#include <QtCore/QString>

#include <string>

// Without a session bus address libdbus starts one itself, forking from one of
// Qt's threads; under AddressSanitizer the child can stop for ever on an
// allocator lock another thread held, and the program with it. An address that
// names no socket makes the connection fail at once instead.
inline QProcessEnvironment
SpawnedProgramEnvironment(const std::string &runtime_dir) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  const QString dir = QString::fromStdString(runtime_dir);
  // Also keeps Qt's note about a missing runtime folder out of the standard
  // error text.
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir);
  env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
             QStringLiteral("unix:path=") + dir + QStringLiteral("/no-bus"));
  return env;
}
