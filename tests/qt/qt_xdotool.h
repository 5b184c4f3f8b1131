// A spawned program's windows on the test's X server, found and typed into with xdotool.
#pragma once

#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QRect>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QThread>
#include <QtGui/QWindow>

#include <functional>
#include <map>

// Whether `condition` holds within `timeout_ms`, asked every 200 ms.
inline bool PollFor(const std::function<bool()>& condition, int timeout_ms = 60000)
{
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < timeout_ms)
  {
    if (condition())
      return true;
    QThread::msleep(200);
  }
  return condition();
}

// xdotool's standard output with the given arguments, trimmed; empty when it fails.
inline QString RunXdotool(const QStringList& args)
{
  QProcess tool;
  tool.start(QStringLiteral("xdotool"), args);
  tool.waitForFinished(10000);
  return tool.exitCode() == 0 ? QString::fromUtf8(tool.readAllStandardOutput()).trimmed() : QString();
}

// The first mapped window whose title matches, polled until `timeout_ms` passes; 0 when none appears.
// A sanitized program's first start beside the whole suite has taken over a minute to map.
inline WId WaitForVisibleWindow(const QString& title_pattern, int timeout_ms = 180000)
{
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < timeout_ms)
  {
    const QString ids = RunXdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                    QStringLiteral("--name"), title_pattern});
    if (!ids.isEmpty())
      return static_cast<WId>(ids.section(QLatin1Char('\n'), 0, 0).toULongLong());
    QThread::msleep(100);
  }
  return 0;
}

inline bool HasVisibleWindow(const QString& title_pattern)
{
  return !RunXdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                      title_pattern})
            .isEmpty();
}

// Keys typed into the window after giving it the keyboard focus.
inline void SendKeys(WId window, const QStringList& keys)
{
  RunXdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(window)});
  QThread::msleep(100);
  for (const QString& key : keys)
  {
    RunXdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), key});
    QThread::msleep(150);
  }
}

inline void TypeText(WId window, const QString& text)
{
  RunXdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(window)});
  RunXdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text});
  QThread::msleep(150);
}

// xdotool's position and size of a window.
inline QRect WindowGeometry(WId window)
{
  const QString text =
    RunXdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), QString::number(window)});
  std::map<QString, int> values;
  for (const QString& line : text.split(QLatin1Char('\n')))
  {
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    if (equals > 0)
      values[line.left(equals)] = line.mid(equals + 1).toInt();
  }
  return QRect(values[QStringLiteral("X")], values[QStringLiteral("Y")], values[QStringLiteral("WIDTH")],
               values[QStringLiteral("HEIGHT")]);
}

// The mapped windows of a process.
inline QStringList FindWindows(qint64 pid)
{
  return RunXdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                     QString::number(pid)})
    .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}
