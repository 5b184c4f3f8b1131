// Answers the front end's dialogs from a queue and keeps what they asked.
#pragma once

#include "qt/qtdialogs.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

// Readable QStrings in test failures.
inline void PrintTo(const QString& text, std::ostream* os)
{
  *os << '"' << text.toStdString() << '"';
}

// What the program's host does with the core's pumps and notifications that the test host records
// (for TestSupport::SetHostNotificationHandler): pumps the emulation thread's queue or emits the
// matching signal, then wakes the thread's event loop.
void ForwardHostNotificationToEmuThread(const std::string& what);

// Processes events until the condition holds or 30 s have passed; the condition's last answer.
bool WaitFor(const std::function<bool()>& condition);

// Registers the program's resource file (once per process) and picks the light icon theme; false
// when the file cannot be registered.
bool UseProgramIcons(const char* rcc_path);

// The descendant of `parent` with that object name; a test failure names it when there is none.
template<typename T>
T* FindNamedChild(const QObject* parent, const char* name)
{
  T* child = parent->findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(child, nullptr) << name;
  return child;
}

class DialogQueue
{
public:
  DialogQueue();
  ~DialogQueue();

  DialogQueue(const DialogQueue&) = delete;
  DialogQueue& operator=(const DialogQueue&) = delete;

  void PushButton(QMessageBox::StandardButton button);
  // No value answers the prompt with Cancel.
  void PushText(std::optional<QString> text);

  const std::vector<QtDialogs::Request>& Requests() const { return m_requests; }
  // The texts of the message boxes asked so far, in order.
  std::vector<QString> Messages() const;

private:
  QtDialogs::Answer Respond(const QtDialogs::Request& request);

  std::deque<QtDialogs::Answer> m_answers;
  std::vector<QtDialogs::Request> m_requests;
};

#include <QtCore/QObject>
#include <QtCore/QUrl>

// Takes the URLs that QDesktopServices would hand to the browser for one scheme.
class URLCatcher : public QObject
{
  Q_OBJECT

public:
  explicit URLCatcher(const QString& scheme);
  ~URLCatcher() override;

  const std::vector<QUrl>& URLs() const { return m_urls; }

public Q_SLOTS:
  void open(const QUrl& url);

private:
  QString m_scheme;
  std::vector<QUrl> m_urls;
};

#include <QtNetwork/QTcpServer>

#include <functional>
#include <map>
#include <string>

// An HTTP server on 127.0.0.1 driven by the UI thread's event loop, which the front end's
// downloads keep running. Unknown paths answer 404.
class LoopbackHTTPServer : public QObject
{
  Q_OBJECT

public:
  struct Route
  {
    int status = 200;
    QByteArray body;
    // When set, the answer promises `body` and more, sends only `body`, then calls this.
    std::function<void()> after_partial_body;
  };

  LoopbackHTTPServer();

  std::string URL(const std::string& path) const;
  void SetRoute(const std::string& path, Route route);

  // The request heads received so far.
  const std::vector<QByteArray>& Requests() const { return m_requests; }

private Q_SLOTS:
  void acceptConnection();

private:
  void Answer(QTcpSocket* socket, const QByteArray& head);

  QTcpServer m_server;
  std::map<std::string, Route> m_routes;
  std::vector<QByteArray> m_requests;
};

#include "util/input_types.h"

#include <cstdint>

// Every input source the tests' processes create is a silent stand-in, so that no test opens the
// host's game controllers. The kinds asked for so far, one bit per `InputSourceKind`.
void InstallSilentInputSources();
std::uint32_t GetCreatedInputSourceKinds();
