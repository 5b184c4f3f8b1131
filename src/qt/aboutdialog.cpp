/*
 * Lays out the about box with its icon, version facts and links, and plays a short walk with a
 * tune after enough quick clicks on the icon. The event filter passes icon clicks to a counter,
 * which starts the animation; a timer then moves a label across the dialog until the walk time is
 * over. The same timer tops up the sound player, which decodes the whole tune first and hands it
 * to the audio stream piece by piece. Animation objects exist just between start and stop, and the
 * animating flag guards them. A separate modal dialog shows the third-party notices.
 */
#include "qt/aboutdialog.h"
#include "qt/buildinfo.h"
#include "qt/qthost.h"

#include "core/emu_folders.h"
#include "core/host.h"

#include "util/audio_stream.h"
#include "util/mp3_decoder.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/log.h"
#include "common/path.h"

#include <QtCore/QFile>
#include <QtCore/QTimer>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpacerItem>
#include <QtWidgets/QTextBrowser>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cstring>

LOG_CHANNEL(Host);

namespace {

// Enough queued sound to ride out a late repaint step.
constexpr u16 SOUND_BUFFER_MS = 200;
// Walk frames are scaled to a height of 100 and centred in this box, which leaves 5 pixels above
// and below.
constexpr int WALKER_WIDTH = 120;
constexpr int WALKER_HEIGHT = 110;
constexpr int WALKER_BOTTOM_GAP = 6;

// A monotonic clock, so changing the system time can't stretch the gap between clicks or make the
// walk jump.
u64 SteadyMilliseconds()
{
  return static_cast<u64>(
    std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

// Both parts are escaped, so a quote in the target can't end the href early. The two-argument
// arg() fills both markers in one pass, so a sequence such as %20 in the target isn't taken for a
// marker.
QString Link(const QString& target, const QString& text)
{
  return QStringLiteral("<a href=\"%1\">%2</a>").arg(target.toHtmlEscaped(), text.toHtmlEscaped());
}

} // namespace

// Opens the output chosen in the audio settings; an unknown backend name falls back to Cubeb.
// start() passes the tune's own rate and feed() writes stereo, so neither stretching nor expansion
// is requested. A null result tells start() that opening failed.
std::unique_ptr<AudioStream> AboutSoundPlayer::OpenConfiguredStream(u32 sample_rate, Error* error)
{
  const std::string backend_name = Host::GetBaseStringSettingValue("Audio", "Backend", "Cubeb");
  const AudioBackend backend = AudioStream::ParseBackendName(backend_name.c_str()).value_or(AudioBackend::Cubeb);
  AudioStreamParameters parameters;
  parameters.stretch_mode = AudioStretchMode::None;
  parameters.expansion_mode = AudioExpansionMode::Disabled;
  parameters.buffer_ms = SOUND_BUFFER_MS;
  return AudioStream::CreateStream(backend, sample_rate, parameters,
                                   Host::GetBaseStringSettingValue("Audio", "Driver").c_str(),
                                   Host::GetBaseStringSettingValue("Audio", "OutputDevice").c_str(), error);
}

AboutSoundPlayer::AboutSoundPlayer() = default;

AboutSoundPlayer::~AboutSoundPlayer()
{
  stop();
}

// Turns the MP3 into interleaved stereo samples before opening any output, so the span need not
// outlive the call. Returns false, with no stream open, when nothing decodes or the output fails.
bool AboutSoundPlayer::start(std::span<const u8> mp3)
{
  stop();

  MP3::Decoder decoder;
  std::array<s16, MP3::MAX_OUTPUT_SAMPLES> pcm;
  u32 sample_rate = 0;
  size_t offset = 0;
  while (offset < mp3.size())
  {
    const MP3::Decoder::Result result = decoder.DecodeFrame(mp3.subspan(offset), pcm.data());
    // Without progress the offset would stand still and the loop would not end.
    if (result.consumed == 0)
      break;
    offset += result.consumed;
    // The offset has already moved on, so skipping here is harmless. The stream has a single rate,
    // set by the first frame with sound; frames at another rate would play at the wrong pitch and
    // are dropped.
    if (result.samples == 0 || (sample_rate != 0 && result.sample_rate != sample_rate))
      continue;

    sample_rate = result.sample_rate;
    for (u32 i = 0; i < result.samples; i++)
    {
      // A mono sample is doubled: for i = 5, mono reads pcm[5] twice, while stereo reads pcm[10]
      // and pcm[11].
      const s16 left = pcm[i * result.channels];
      m_frames.push_back(left);
      m_frames.push_back((result.channels == 2) ? pcm[i * 2 + 1] : left);
    }
  }
  if (m_frames.empty())
  {
    WARNING_LOG("The about box's tune holds no sound.");
    return false;
  }

  Error error;
  m_stream = m_factory ? m_factory(sample_rate, &error) : OpenConfiguredStream(sample_rate, &error);
  if (!m_stream)
  {
    WARNING_LOG("No output for the about box's tune: {}", error.GetDescription());
    m_frames.clear();
    return false;
  }

  // Fills the buffer at once instead of waiting for the first timer tick.
  feed();
  return true;
}

// Must be called repeatedly while the tune plays, since one call writes no more than the ring has
// room for. Does nothing without a stream or once all frames are written. m_position counts stereo
// frames, so it is doubled to index m_frames.
void AboutSoundPlayer::feed()
{
  if (!m_stream)
    return;

  // Whole chunks while the ring has room for them: a full ring would drop a chunk.
  const size_t total = m_frames.size() / 2;
  const u32 capacity = m_stream->GetBufferSize();
  u32 buffered = m_stream->GetBufferedFrames();
  // The strict comparison also holds back a chunk that would fill the ring exactly.
  while (m_position < total && buffered + AudioStream::CHUNK_SIZE < capacity)
  {
    AudioStream::SampleType* dest;
    u32 space;
    m_stream->BeginWrite(&dest, &space);
    // With 100 frames left and space for 256, 100 are copied and 156 become silence. The full 256
    // are committed, but m_position moves by 100 and so lands exactly on total.
    const u32 frames = static_cast<u32>(std::min<size_t>(space, total - m_position));
    std::memcpy(dest, &m_frames[m_position * 2], sizeof(s16) * 2 * frames);
    // The last chunk is completed with silence.
    std::fill(dest + frames * 2, dest + space * 2, 0);
    m_stream->EndWrite(space);
    m_position += frames;
    buffered += space;
  }
}

// Can be repeated freely: the null stream turns feed() into a no-op until the next successful
// start().
void AboutSoundPlayer::stop()
{
  m_stream.reset();
  m_frames.clear();
  m_position = 0;
}

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent), m_clock(&SteadyMilliseconds)
{
  setObjectName(QStringLiteral("AboutDialog"));
  setWindowTitle(tr("About Vorlax"));
  setWindowIcon(QIcon(QStringLiteral(":/icons/quib.png")));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);

  QHBoxLayout* row = new QHBoxLayout(this);

  QWidget* icon_widget = new QWidget(this);
  icon_widget->setObjectName(QStringLiteral("iconWidget"));
  QVBoxLayout* icon_layout = new QVBoxLayout(icon_widget);
  icon_layout->setObjectName(QStringLiteral("iconLayout"));
  icon_layout->setContentsMargins(1, 1, 1, 1);
  m_icon = new QLabel(icon_widget);
  m_icon->setObjectName(QStringLiteral("icon"));
  // The program's own icon is drawn as an SVG: rendered at the label's largest size.
  m_icon->setPixmap(QtHost::GetAppIcon().pixmap(QSize(260, 260), devicePixelRatioF()));
  m_icon->setMaximumSize(260, 260);
  m_icon->setAlignment(Qt::AlignCenter);
  // A QLabel has no clicked signal, so eventFilter() watches its mouse events.
  m_icon->installEventFilter(this);
  icon_layout->addWidget(m_icon, 0, Qt::AlignHCenter);
  icon_layout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
  row->addWidget(icon_widget);

  QVBoxLayout* text_layout = new QVBoxLayout();
  text_layout->setObjectName(QStringLiteral("textLayout"));
  text_layout->setSpacing(9);
  text_layout->setContentsMargins(9, 9, 9, 9);

  // No Exo 2 is registered here: the default family at the sizes given.
  m_title_text = QStringLiteral("Vorlax");
  // The plain title is kept in m_title_text because the animation changes the label and
  // stopAnimation() has to restore it.
  m_title = new QLabel(m_title_text, this);
  m_title->setObjectName(QStringLiteral("title"));
  QFont title_font = m_title->font();
  title_font.setPointSize(14);
  title_font.setWeight(QFont::Normal);
  m_title->setFont(title_font);
  text_layout->addWidget(m_title);

  QLabel* scm_version = new QLabel(QStringLiteral("%1\nCommit: %2\nBranch: %3\nCommit date: %4")
                                     .arg(QString::fromUtf8(BuildInfo::FULL_VERSION),
                                          QString::fromUtf8(BuildInfo::COMMIT), QString::fromUtf8(BuildInfo::BRANCH),
                                          QString::fromUtf8(BuildInfo::COMMIT_DATE)),
                                   this);
  scm_version->setObjectName(QStringLiteral("scmversion"));
  // Keeps the line breaks and stops the build strings from being read as markup.
  scm_version->setTextFormat(Qt::PlainText);
  scm_version->setTextInteractionFlags(Qt::TextSelectableByMouse);
  text_layout->addWidget(scm_version);

  QLabel* description = new QLabel(
    descriptionText({QString::fromUtf8(BuildInfo::CONTACT_ADDRESS), QString::fromUtf8(BuildInfo::ICON_CREDIT),
                     QString::fromUtf8(BuildInfo::ICON_CREDIT_URL), QString::fromUtf8(BuildInfo::LICENSE_URL),
                     QString::fromUtf8(BuildInfo::REPOSITORY_URL), QString::fromUtf8(BuildInfo::SUPPORT_URL)}),
    this);
  description->setObjectName(QStringLiteral("description"));
  QFont description_font = description->font();
  description_font.setPointSize(10);
  description->setFont(description_font);
  description->setTextFormat(Qt::RichText);
  description->setWordWrap(true);
  description->setOpenExternalLinks(true);
  description->setTextInteractionFlags(Qt::TextBrowserInteraction);
  text_layout->addWidget(description);
  text_layout->addStretch(1);
  QDialogButtonBox* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  buttons->setObjectName(QStringLiteral("buttonBox"));
  // Close has the reject role, so the button box reports it through rejected.
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  text_layout->addWidget(buttons);
  row->addLayout(text_layout, 1);

  // 600 x 320, or wider when the build facts need it (a full commit id in the bold font), and taller
  // when the wrapped description and the button need it.
  const QMargins row_margins = row->contentsMargins();
  const QMargins text_margins = text_layout->contentsMargins();
  // The version label doesn't wrap, so its hint is its longest line. With row margins and text
  // margins of 9, an icon column of 262, spacing of 6 and a label of 350, this gives 654, which
  // then replaces 600.
  const int facts_width = row_margins.left() + icon_widget->sizeHint().width() + row->spacing() +
                          text_margins.left() + scm_version->sizeHint().width() + text_margins.right() +
                          row_margins.right();
  const int width = std::max(600, facts_width);
  // The width has to be settled first, because the height of the wrapped description depends on
  // it.
  setFixedSize(width, std::max(320, row->totalHeightForWidth(width)));
}

// The timer and the walking label are children of the dialog and are deleted with it; the explicit
// stop silences a tune still playing when the dialog goes away mid-walk.
AboutDialog::~AboutDialog()
{
  m_sound.stop();
}

// Builds rich text in which a paragraph or link with an empty value is left out, so with no links
// at all just the introduction remains. Values are escaped because the label interprets HTML.
QString AboutDialog::descriptionText(const Links& links)
{
  QString text = QStringLiteral("<p>%1</p>")
                   .arg(tr("Vorlax is a free and open-source emulator focused on PlayStation 1-based arcade hardware.")
                          .toHtmlEscaped());
  if (!links.contact_address.isEmpty())
  {
    text += QStringLiteral("<p><b>%1</b>:<br>%2</p>")
              .arg(tr("Project contact").toHtmlEscaped(),
                   Link(QStringLiteral("mailto:") + links.contact_address, links.contact_address));
  }
  if (!links.icon_credit.isEmpty())
  {
    text += QStringLiteral("<p>%1 %2</p>")
              .arg(tr("Icon by").toHtmlEscaped(), links.icon_credit_url.isEmpty() ?
                                                     links.icon_credit.toHtmlEscaped() :
                                                     Link(links.icon_credit_url, links.icon_credit));
  }

  QStringList row;
  if (!links.license_url.isEmpty())
    row.append(Link(links.license_url, tr("License")));
  if (!links.repository_url.isEmpty())
    row.append(Link(links.repository_url, QStringLiteral("GitHub")));
  if (!links.support_url.isEmpty())
    row.append(Link(links.support_url, QStringLiteral("Support")));
  // Joining places separators between present links alone: a licence and a support link without a
  // repository give "License | Support".
  if (!row.isEmpty())
    text += QStringLiteral("<p>%1</p>").arg(row.join(QStringLiteral(" | ")));
  return text;
}

// Takes effect at the next start(); a stream already open is kept.
void AboutDialog::setSoundStreamFactory(AboutSoundPlayer::StreamFactory factory)
{
  m_sound.setStreamFactory(std::move(factory));
}

// Clicks during a walk are not counted, which keeps a second animation from replacing the running
// timer and label. The event still goes to the base class, so the icon handles it as usual.
bool AboutDialog::eventFilter(QObject* object, QEvent* event)
{
  if (object == m_icon && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && !m_animating)
  {
    onIconClicked();
  }
  return QDialog::eventFilter(object, event);
}

void AboutDialog::onIconClicked()
{
  const u64 now = m_clock();
  // The gap is measured from the previous click, not the first, and one of exactly CLICK_GAP_MS
  // still continues the run.
  if (!m_last_click_ms.has_value() || now - *m_last_click_ms > CLICK_GAP_MS)
    m_click_count = 0;
  m_last_click_ms = now;

  const int before = m_click_count++;
  // The value before the increment is compared, so the click numbered CLICKS_TO_START triggers the
  // walk. Resetting the count makes a further walk need a full new run.
  if (before == CLICKS_TO_START - 1)
  {
    m_click_count = 0;
    startAnimation();
  }
}

void AboutDialog::startAnimation()
{
  // Frames are loaded before any other state changes, so a missing image leaves the dialog idle
  // and clickable.
  for (size_t i = 0; i < m_frames.size(); i++)
  {
    const QPixmap frame(QStringLiteral(":/aboutfx/seq%1.png").arg(i));
    if (frame.isNull())
      return;
    m_frames[i] = frame.scaledToHeight(100, Qt::SmoothTransformation);
  }

  m_animating = true;
  m_frame = 0;
  m_title->setText(QStringLiteral("%1 — %2").arg(m_title_text, tr("BLORP MODE")));

  // Belongs to the dialog but to no layout, so it can be moved freely. Mouse events pass through
  // it to the links and button beneath.
  m_walker = new QLabel(this);
  m_walker->setFixedSize(WALKER_WIDTH, WALKER_HEIGHT);
  m_walker->setAttribute(Qt::WA_TransparentForMouseEvents);
  m_walker->setAlignment(Qt::AlignCenter);
  m_walker->setPixmap(m_frames[0]);
  // Starts just outside the left edge; in a dialog 320 high, y is 320 - 6 - 110 = 204.
  m_walker->move(-WALKER_WIDTH, height() - WALKER_BOTTOM_GAP - WALKER_HEIGHT);
  m_walker->show();
  m_walker->raise();

  m_walk_timer = new QTimer(this);
  m_walk_timer->setTimerType(Qt::PreciseTimer);
  m_walk_timer->setInterval(16);
  connect(m_walk_timer, &QTimer::timeout, this, &AboutDialog::updateAnimation);

  QFile tune(QStringLiteral(":/aboutfx/seq.mp3"));
  // The walk goes on silently if the tune is missing or can't be played.
  if (tune.open(QIODevice::ReadOnly))
  {
    const QByteArray data = tune.readAll();
    m_sound.start(std::span<const u8>(reinterpret_cast<const u8*>(data.constData()), static_cast<size_t>(data.size())));
  }

  // Read after the tune is decoded, so that work doesn't shorten the walk.
  m_animation_start_ms = m_clock();
  m_walk_timer->start();
}

// Derives frame and position from elapsed time rather than from a tick count, so late ticks make
// the walk skip ahead instead of slowing down.
void AboutDialog::updateAnimation()
{
  if (!m_animating)
    return;

  const u64 t = m_clock() - m_animation_start_ms;
  if (t >= WALK_MS)
  {
    stopAnimation();
    return;
  }

  const int frame = static_cast<int>((t / FRAME_MS) % m_frames.size());
  if (frame != m_frame)
  {
    m_frame = frame;
    m_walker->setPixmap(m_frames[static_cast<size_t>(frame)]);
  }
  // The path includes the label's own width so that it leaves completely. At a width of 600 the
  // span is 720: x is -120 at the start, 240 halfway and close to 600 at the end.
  const s64 span = width() + m_walker->width();
  m_walker->move(static_cast<int>(static_cast<s64>(t) * span / static_cast<s64>(WALK_MS)) - m_walker->width(),
                 m_walker->y());
  m_sound.feed();
}

// Needs a running animation, as the timer and label are used without a null check.
void AboutDialog::stopAnimation()
{
  m_walk_timer->stop();
  // This runs inside the timer's own timeout signal, so deletion is put off until control is back
  // in the event loop.
  m_walk_timer->deleteLater();
  m_walk_timer = nullptr;
  m_walker->deleteLater();
  m_walker = nullptr;
  m_sound.stop();
  m_title->setText(m_title_text);
  m_animating = false;
}

// Blocks until the dialog is closed. The dialog lives on the stack and owns its child widgets, so
// they are destroyed on return.
void AboutDialog::showThirdPartyNotices(QWidget* parent)
{
  QDialog dialog(parent);
  dialog.setWindowTitle(tr("Vorlax Third-Party Notices"));
  dialog.setWindowIcon(QIcon(QStringLiteral(":/icons/quib.png")));
  dialog.setMinimumSize(700, 400);

  QVBoxLayout* layout = new QVBoxLayout(&dialog);
  QTextBrowser* browser = new QTextBrowser(&dialog);
  browser->setObjectName(QStringLiteral("notices"));
  browser->setReadOnly(true);
  browser->setOpenExternalLinks(true);
  // No error object is passed; a failed read simply leads to the message shown in place of the
  // notices.
  const std::optional<std::string> notices =
    FileSystem::ReadFileToString(Path::Combine(EmuFolders::Resources, "thirdparty.html").c_str(), nullptr);
  if (notices.has_value())
    browser->setHtml(QString::fromStdString(*notices));
  else
    browser->setText(tr("Missing thirdparty.html file. You should request it from wherever you obtained Vorlax."));
  layout->addWidget(browser);

  QDialogButtonBox* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
  connect(buttons->button(QDialogButtonBox::Close), &QPushButton::clicked, &dialog, &QDialog::close);
  layout->addWidget(buttons);

  dialog.exec();
}
