#include "qt_test_support.h"

DialogQueue::DialogQueue()
{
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

std::vector<QString> DialogQueue::Messages() const
{
  std::vector<QString> messages;
  for (const QtDialogs::Request& request : m_requests)
    messages.push_back(request.text);
  return messages;
}

QtDialogs::Answer DialogQueue::Respond(const QtDialogs::Request& request)
{
  m_requests.push_back(request);
  if (m_answers.empty())
    return {};

  QtDialogs::Answer answer = std::move(m_answers.front());
  m_answers.pop_front();
  return answer;
}

#include <QtGui/QDesktopServices>

URLCatcher::URLCatcher(const QString& scheme) : m_scheme(scheme)
{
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
