/*
 * Runs the artwork download on a worker thread and shows its progress in a dialog. Whether
 * m_thread is set tells running from idle: startThread() sets it, while cancelThread() and
 * onDownloadComplete() join and clear it. The worker reports through queued signals, so the slots
 * that touch widgets run in the dialog's own event loop. Failure text is kept in a mutex-guarded
 * string that the dialog reads after joining. updateEnabled() derives the controls from m_thread,
 * so it has to run after that pointer changes.
 */
#include "qt/coverdownloaddialog.h"
#include "qt/qthost.h"
#include "qt/qthost_services.h"
#include "qt/qtutils.h"

#include "core/arcade/game_list.h"
#include "core/host.h"

#include "common/assert.h"
#include "common/settings_interface.h"

#include <QtGui/QCloseEvent>
#include <QtGui/QFont>
#include <QtGui/QIcon>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QVBoxLayout>

namespace {

// Covers are reloaded at most this often while a download runs.
constexpr double COVER_REFRESH_INTERVAL_SECONDS = 5.0;

constexpr int DEFAULT_ARTWORK_TYPE = static_cast<int>(GameList::ArtworkType::Box3D);

// The stored kind; anything but the two other kinds selects the default.
int ReadArtworkType()
{
  const int value = Host::GetBaseIntSettingValue("GameList", "DefaultArtworkType", DEFAULT_ARTWORK_TYPE);
  return (value == 0 || value == 1) ? value : DEFAULT_ARTWORK_TYPE;
}

} // namespace

CoverDownloadDialog::CoverDownloadDialog(QWidget* parent) : QDialog(parent), m_clock(&Timer::GetCurrentValue)
{
  // Has to come first: the lines below use the combo box that it creates.
  createWidgets();
  m_last_refresh_time = m_clock();
  {
    // Selecting the stored kind must not run onArtworkTypeChanged(), which would write the setting
    // back and request a cover refresh. The connections are made only after this block for the
    // same reason.
    const QSignalBlocker blocker(m_artwork_type);
    m_artwork_type->setCurrentIndex(ReadArtworkType());
  }
  updateEnabled();

  connect(m_start, &QPushButton::clicked, this, &CoverDownloadDialog::onStartClicked);
  connect(m_close, &QPushButton::clicked, this, &CoverDownloadDialog::onCloseClicked);
  connect(m_artwork_type, &QComboBox::currentIndexChanged, this, &CoverDownloadDialog::onArtworkTypeChanged);
}

CoverDownloadDialog::~CoverDownloadDialog()
{
  // reject(), closeEvent() and onCloseClicked() each stop the thread, so the pointer is normally
  // null by now.
  if (!m_thread)
    return;
  ReportAssertionFailure("Assertion failed: '!m_thread'", "CoverDownloadDialog::~CoverDownloadDialog",
                         __FILE_NAME__, __LINE__);
  // Destroying a running QThread ends the process: stop it first.
  cancelThread();
}

// Widgets get the dialog as parent and are deleted with it, so the member pointers own nothing.
void CoverDownloadDialog::createWidgets()
{
  setObjectName(QStringLiteral("CoverDownloadDialog"));
  resize(620, 285);
  setWindowTitle(tr("Download Game Artwork"));
  setWindowIcon(QtHost::GetAppIcon());

  QVBoxLayout* vertical = new QVBoxLayout(this);
  vertical->setObjectName(QStringLiteral("verticalLayout"));

  QHBoxLayout* header = new QHBoxLayout();
  header->setObjectName(QStringLiteral("horizontalLayout_2"));
  header->setSpacing(10);
  QLabel* icon = new QLabel(this);
  icon->setObjectName(QStringLiteral("coverIcon"));
  icon->setAlignment(Qt::AlignLeading | Qt::AlignLeft | Qt::AlignTop);
  icon->setPixmap(QIcon::fromTheme(QStringLiteral("artboard-2-line")).pixmap(32, 32));
  header->addWidget(icon, 0, Qt::AlignLeft | Qt::AlignTop);
  QLabel* label = new QLabel(this);
  label->setObjectName(QStringLiteral("label"));
  label->setWordWrap(true);
  label->setText(tr("Vorlax can download curated default artwork for supported arcade games. Manually assigned "
                    "cover images always take priority and are never overwritten."));
  header->addWidget(label, 1);
  vertical->addLayout(header);

  QFormLayout* form = new QFormLayout();
  form->setObjectName(QStringLiteral("formLayout"));
  QLabel* type_label = new QLabel(tr("Default Artwork:"), this);
  type_label->setObjectName(QStringLiteral("artworkTypeLabel"));
  m_artwork_type = new QComboBox(this);
  m_artwork_type->setObjectName(QStringLiteral("artworkType"));
  // The order of these items matters: the index is stored as DefaultArtworkType and cast to
  // GameList::ArtworkType by the worker. An item inserted in between would shift the meaning of
  // settings already saved.
  m_artwork_type->addItem(tr("Clear Logo"));
  m_artwork_type->addItem(tr("2D Box"));
  m_artwork_type->addItem(tr("3D Box"));
  form->addRow(type_label, m_artwork_type);
  vertical->addLayout(form);

  QLabel* description = new QLabel(this);
  description->setObjectName(QStringLiteral("description"));
  description->setWordWrap(true);
  description->setText(tr("Download Missing fetches the selected artwork type only for games that do not already "
                          "have a manually assigned cover or cached artwork of that type. Artwork is stored locally "
                          "for future use."));
  vertical->addWidget(description);

  // Takes up spare height, which keeps the status line and the buttons at the bottom when the
  // dialog grows.
  vertical->addItem(new QSpacerItem(20, 20, QSizePolicy::Minimum, QSizePolicy::Expanding));

  m_status = new QLabel(tr("Waiting to start..."), this);
  m_status->setObjectName(QStringLiteral("status"));
  vertical->addWidget(m_status);

  QHBoxLayout* buttons = new QHBoxLayout();
  buttons->setObjectName(QStringLiteral("horizontalLayout"));
  m_progress = new QProgressBar(this);
  m_progress->setObjectName(QStringLiteral("progress"));
  buttons->addWidget(m_progress);
  m_start = new QPushButton(tr("Download Missing"), this);
  m_start->setObjectName(QStringLiteral("start"));
  m_start->setDefault(true);
  buttons->addWidget(m_start);
  m_close = new QPushButton(tr("Close"), this);
  m_close->setObjectName(QStringLiteral("close"));
  buttons->addWidget(m_close);
  vertical->addLayout(buttons);
}

void CoverDownloadDialog::reject()
{
  cancelThread();
  QDialog::reject();
}

void CoverDownloadDialog::closeEvent(QCloseEvent* event)
{
  // QDialog::closeEvent() calls reject() for a visible dialog. The second cancelThread() made
  // there finds no thread and returns.
  cancelThread();
  QDialog::closeEvent(event);
}

void CoverDownloadDialog::onDownloadStatus(const QString& text)
{
  m_status->setText(text);
}

// Refreshes are tied to progress updates, with no timer of their own. With the last refresh at 10
// s, an update at 14.9 s requests nothing, while one at 15 s emits the signal and starts the next
// interval.
void CoverDownloadDialog::onDownloadProgress(int value, int range)
{
  const Timer::Value now = m_clock();
  if (Timer::ConvertValueToSeconds(now - m_last_refresh_time) >= COVER_REFRESH_INTERVAL_SECONDS)
  {
    emit coverRefreshRequested();
    m_last_refresh_time = now;
  }

  // Setting the same maximum again would still repaint the bar.
  if (m_progress->maximum() != range)
    m_progress->setMaximum(range);
  // Set after the maximum, because QProgressBar ignores a value outside its current range.
  m_progress->setValue(value);
}

// Also arrives after cancelThread() has cleared the pointer, since the queued call belongs to the
// dialog and outlives the thread object. The failure text then stays empty and only the controls
// and status are updated.
void CoverDownloadDialog::onDownloadComplete()
{
  emit coverRefreshRequested();
  QString failure;
  if (m_thread)
  {
    // The signal is emitted before the thread has fully ended, so wait for it. The failure text
    // has to be copied before reset() destroys its owner.
    m_thread->join();
    failure = m_thread->failure();
    m_thread.reset();
  }
  updateEnabled();
  m_status->setText(failure.isEmpty() ? tr("Download complete.") : failure);
}

void CoverDownloadDialog::onStartClicked()
{
  // The controls follow when the stopped thread's queued completion arrives.
  if (m_thread)
    cancelThread();
  else
    startThread();
}

void CoverDownloadDialog::onCloseClicked()
{
  cancelThread();
  // done() does not pass through reject(), which is why this slot stops the thread itself.
  done(QDialog::Rejected);
}

void CoverDownloadDialog::onArtworkTypeChanged(int index)
{
  // QComboBox reports -1 when nothing is selected; such an index must not reach the settings.
  if (index < 0 || index >= static_cast<int>(GameList::ArtworkType::Count))
    return;
  {
    // The lock covers just the write. It is released at the end of this block, before the save is
    // queued and before slots connected to the signal run.
    const auto lock = Host::GetSettingsLock();
    if (SettingsInterface* sif = Host::Internal::GetBaseSettingsLayer())
      sif->SetIntValue("GameList", "DefaultArtworkType", index);
  }
  QtHost::QueueSettingsSave();
  emit coverRefreshRequested();
}

// The start button stays enabled in both states because it doubles as the stop button. The artwork
// kind is locked during a run, as the worker took its copy at construction.
void CoverDownloadDialog::updateEnabled()
{
  const bool running = static_cast<bool>(m_thread);
  m_start->setText(running ? tr("Stop") : tr("Download Missing"));
  m_start->setEnabled(true);
  m_close->setEnabled(!running);
  m_artwork_type->setEnabled(!running);
}

void CoverDownloadDialog::startThread()
{
  // No Qt parent is passed, since the unique_ptr is the owner. Callers make sure that no thread is
  // running, because replacing one here would destroy it without a join.
  m_thread = std::make_unique<CoverDownloadThread>(nullptr, m_artwork_type->currentIndex());
  // Restarts the interval, so idle time before the click does not trigger a refresh on the first
  // progress update.
  m_last_refresh_time = m_clock();
  connect(m_thread.get(), &QtAsyncProgressThread::statusUpdated, this, &CoverDownloadDialog::onDownloadStatus,
          Qt::QueuedConnection);
  connect(m_thread.get(), &QtAsyncProgressThread::progressUpdated, this, &CoverDownloadDialog::onDownloadProgress,
          Qt::QueuedConnection);
  connect(m_thread.get(), &QtAsyncProgressThread::threadFinished, this, &CoverDownloadDialog::onDownloadComplete,
          Qt::QueuedConnection);
  // Started after the connections, so that no early status or completion signal is lost.
  m_thread->start();
  updateEnabled();
}

// Blocks the calling thread until runAsync() has returned. It leaves the controls alone, so a
// caller that keeps the dialog open relies on the queued completion to reset them.
void CoverDownloadDialog::cancelThread()
{
  if (!m_thread)
    return;
  // Must precede join(), which would otherwise wait for the work to end without having asked it to
  // stop.
  m_thread->requestInterruption();
  m_thread->join();
  m_thread.reset();
}

CoverDownloadDialog::CoverDownloadThread::CoverDownloadThread(QWidget* parent, int type)
  : QtAsyncProgressThread(parent), m_type(type)
{
}

void CoverDownloadDialog::CoverDownloadThread::runAsync()
{
  if (GameList::DownloadArcadeArtwork(static_cast<GameList::ArtworkType>(m_type), this, {}))
    return;
  // A failure told only through the status line (no folder) keeps that text.
  const std::unique_lock lock(m_failure_mutex);
  // Text recorded by DisplayError() takes precedence; the status line is only the fallback.
  if (m_failure.isEmpty())
    m_failure = QtUtils::StringViewToQString(GetStatusText());
}

// A later message replaces an earlier one, so the dialog shows the last. The lock is taken after
// the base class call and is not held across it.
void CoverDownloadDialog::CoverDownloadThread::DisplayError(std::string_view message)
{
  QtAsyncProgressThread::DisplayError(message);
  const std::unique_lock lock(m_failure_mutex);
  m_failure = QtUtils::StringViewToQString(message);
}

QString CoverDownloadDialog::CoverDownloadThread::failure() const
{
  const std::unique_lock lock(m_failure_mutex);
  return m_failure;
}
