// Answers the front end's dialogs from a queue and keeps what they asked.
#pragma once

#include "qt/qtdialogs.h"

#include <deque>
#include <vector>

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
