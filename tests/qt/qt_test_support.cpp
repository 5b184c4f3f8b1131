/*
 * Supplies the plumbing the Qt tests share: it passes host notifications on to the emulation
 * thread, turns the event loop until a condition holds, replays queued dialog answers, collects
 * opened URLs, serves canned HTTP answers and replaces the input sources. The dialog queue and the
 * URL catcher hook into process-wide slots on construction and unhook in their destructors, so
 * each one's scope decides when it is in effect. Nothing here starts a thread, so the HTTP server
 * only makes progress while the test processes events, for instance inside WaitFor.
 */
#include "qt_test_support.h"

#include "qt/mainwindow.h"
#include "qt/qtemuthread.h"
#include "qt/qtthreadhandoff.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QResource>
#include <QtGui/QIcon>

void ForwardHostNotificationToEmuThread(const std::string& what)
{
  EmuThread* thread = g_emu_thread;
  // With no emulation thread the notification is dropped.
  if (!thread)
    return;
  if (what == "PumpMessagesOnCPUThread")
    thread->pumpEvents();
  else if (what == "WakeEmuThreadEventLoop")
    thread->wakeEventLoop();
  else if (what == "OnSystemStarting")
    emit thread->systemStarting();
  else if (what == "OnSystemStarted")
    emit thread->systemStarted();
  else if (what == "OnSystemPaused")
    emit thread->systemPaused();
  else if (what == "OnSystemResumed")
    emit thread->systemResumed();
  else if (what == "OnSystemDestroyed")
    emit thread->systemDestroyed();
  else if (what == "OnMediaCaptureStarted")
    emit thread->mediaCaptureStarted();
  else if (what == "OnMediaCaptureStopped")
    emit thread->mediaCaptureStopped();
  else if (what == "ReleaseRenderWindow")
  {
    // The hand-off comes before the signal, so no receiver reacts to the request while the
    // hand-off is still to be made.
    QtThreadHandOff::ReleaseTo(g_main_window);
    emit thread->onReleaseRenderWindowRequested();
  }
  else
    return;
  // Reached for recognised names only; an unknown one has returned without waking the thread.
  thread->wakeEventLoop();
}

bool WaitFor(const std::function<bool()>& condition)
{
  QElapsedTimer timer;
  timer.start();
  // The condition is tested before any event is processed, and once more after the loop, so it
  // must bear repeated calls.
  while (!condition() && timer.elapsed() < 30000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  return condition();
}

DialogQueue::DialogQueue()
{
  // The responder holds this object's address, so the destructor has to take it out again.
  QtDialogs::SetResponder([this](const QtDialogs::Request& request) { return Respond(request); });
}

DialogQueue::~DialogQueue()
{
  QtDialogs::SetResponder({});
}

void DialogQueue::PushButton(QMessageBox::StandardButton button)
{
  m_answers.push_back({button, std::nullopt});
}

void DialogQueue::PushText(std::optional<QString> text)
{
  m_answers.push_back({QMessageBox::NoButton, std::move(text)});
}

void DialogQueue::PushColor(const QColor& color)
{
  // A colour travels as text without its alpha: QColor(53, 53, 53) becomes "#353535". An invalid
  // colour stands for Cancel.
  PushText(color.isValid() ? std::optional<QString>(color.name(QColor::HexRgb)) : std::nullopt);
}

std::vector<QString> DialogQueue::Messages() const
{
  std::vector<QString> messages;
  for (const QtDialogs::Request& request : m_requests)
    messages.push_back(request.text);
  return messages;
}

QtDialogs::Answer DialogQueue::Respond(const QtDialogs::Request& request)
{
  // Recorded before the queue is consulted, so a dialog that found no queued answer is listed too.
  m_requests.push_back(request);
  if (m_answers.empty())
    return {};

  // Answers go out in the order they were pushed and are not matched to the kind of dialog.
  QtDialogs::Answer answer = std::move(m_answers.front());
  m_answers.pop_front();
  return answer;
}

#include <QtGui/QDesktopServices>

URLCatcher::URLCatcher(const QString& scheme) : m_scheme(scheme)
{
  // Qt finds the handler by its name, so open() must remain a slot with that name.
  QDesktopServices::setUrlHandler(m_scheme, this, "open");
}

URLCatcher::~URLCatcher()
{
  QDesktopServices::unsetUrlHandler(m_scheme);
}

void URLCatcher::open(const QUrl& url)
{
  m_urls.push_back(url);
}

#include <QtNetwork/QTcpSocket>

LoopbackHTTPServer::LoopbackHTTPServer()
{
  // Port 0 lets the system pick a free port, which URL() reads back.
  m_server.listen(QHostAddress::LocalHost, 0);
  connect(&m_server, &QTcpServer::newConnection, this, &LoopbackHTTPServer::acceptConnection);
}

std::string LoopbackHTTPServer::URL(const std::string& path) const
{
  return "http://127.0.0.1:" + std::to_string(m_server.serverPort()) + path;
}

void LoopbackHTTPServer::SetRoute(const std::string& path, Route route)
{
  m_routes[path] = std::move(route);
}

void LoopbackHTTPServer::acceptConnection()
{
  // One signal can stand for several waiting connections.
  while (QTcpSocket* socket = m_server.nextPendingConnection())
  {
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket]() {
      // A request head may arrive in pieces, so they are gathered on the socket until the blank
      // line that ends it.
      const QByteArray head = socket->property("head").toByteArray() + socket->readAll();
      socket->setProperty("head", head);
      if (!socket->property("answered").toBool() && head.contains("\r\n\r\n"))
      {
        // Set before answering, because the route's callback may process events and bring this
        // handler back for the same socket.
        socket->setProperty("answered", true);
        Answer(socket, head);
      }
    });
  }
}

void LoopbackHTTPServer::Answer(QTcpSocket* socket, const QByteArray& head)
{
  m_requests.push_back(head);

  // For "GET /a.zip?x=1 HTTP/1.1" path_start is 4, the target "/a.zip?x=1" and the path "/a.zip".
  const qsizetype path_start = head.indexOf(' ') + 1;
  const QByteArray target = head.mid(path_start, head.indexOf(' ', path_start) - path_start);
  const qsizetype query = target.indexOf('?');
  const std::string path = ((query < 0) ? target : target.left(query)).toStdString();
  const auto it = m_routes.find(path);
  // A copy, so the callback can replace its own route while it runs.
  const Route route = (it != m_routes.end()) ? it->second : Route{404, QByteArray("not here"), {}};

  // With a callback, a body of 5 bytes promises 1000005, which leaves the client waiting for the
  // rest.
  const qsizetype promised = route.body.size() + (route.after_partial_body ? 1000000 : 0);
  socket->write(QByteArray("HTTP/1.1 ") + QByteArray::number(route.status) +
                (route.status == 200 ? " OK" : " Not Found") + "\r\nContent-Type: application/octet-stream\r\n" +
                "Content-Length: " + QByteArray::number(promised) + "\r\nConnection: close\r\n\r\n" + route.body);
  if (route.after_partial_body)
  {
    // Sends the partial body before the callback runs; the connection then stays open.
    socket->flush();
    route.after_partial_body();
    return;
  }
  // Closes only after the pending bytes are written.
  socket->disconnectFromHost();
}

#include "util/input_manager.h"

#include "support/idle_input_source.h"

#include <atomic>

namespace {

std::atomic<std::uint32_t> s_created_input_source_kinds{0};

std::unique_ptr<InputSource> CreateSilentInputSource(InputSourceKind kind)
{
  // Bits are only ever added, so the mask covers the whole process.
  s_created_input_source_kinds.fetch_or(1u << static_cast<unsigned>(kind));
  return std::make_unique<TestSupport::IdleInputSource>();
}

} // namespace

void InstallSilentInputSources()
{
  InputManager::SetSourceFactory(&CreateSilentInputSource);
}

std::uint32_t GetCreatedInputSourceKinds()
{
  return s_created_input_source_kinds.load();
}

bool UseProgramIcons(const char* rcc_path)
{
  // The first call's path and result hold for the whole process; the icon theme is set on every
  // call.
  static const bool registered = QResource::registerResource(QString::fromUtf8(rcc_path));
  QIcon::setThemeName(QStringLiteral("black"));
  return registered;
}
