/*
 * Shows the program's log in a separate window, with colours by level and by the terminal escapes
 * found in the messages. updateSettings creates, moves or destroys the single window held in
 * g_log_window to match the settings. While it exists, the log calls logCallback from whichever
 * thread is logging; lines from the UI thread are appended directly, others wait in a
 * mutex-guarded list until a queued drain runs on the UI thread. Both paths end in appendLines,
 * the one place that writes log lines to the text view. The menus store their choices in the base
 * settings, and the window accepts a close only from destroyWindow.
 */
#include "qt/logwindow.h"
#include "qt/mainwindow.h"
#include "qt/qtdialogs.h"
#include "qt/qtthreadhandoff.h"
#include "qt/settingwidgetbinder.h"

#include "core/host.h"
#include "core/settings.h"

#include "common/assert.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QThread>
#include <QtGui/QAction>
#include <QtGui/QActionGroup>
#include <QtGui/QCloseEvent>
#include <QtGui/QFontDatabase>
#include <QtGui/QIcon>
#include <QtGui/QTextCharFormat>
#include <QtGui/QTextCursor>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollBar>

#include <array>

// Null while no log window is wanted. In this code updateSettings sets it and destroyWindow clears
// it, and its being null or not is how updateSettings tells whether the window exists.
LogWindow* g_log_window = nullptr;

namespace {

namespace Binder = SettingWidgetBinder::Internal;

// Used when no size is stored. closeEvent compares against the same defaults, so a window left at
// this size stores nothing.
constexpr int DEFAULT_WIDTH = 750;
constexpr int DEFAULT_HEIGHT = 400;

// Message colours by level, then the timestamp's and the prefix's.
constexpr std::array<QRgb, static_cast<size_t>(LOGLEVEL::Count)> LEVEL_COLOURS = {
  qRgb(255, 255, 255), qRgb(231, 72, 86),   qRgb(249, 241, 165), qRgb(242, 242, 242),
  qRgb(22, 198, 12),   qRgb(204, 204, 204), qRgb(19, 161, 14),   qRgb(0, 55, 218)};
constexpr QRgb TIMESTAMP_COLOUR = qRgb(204, 204, 204);
constexpr QRgb PREFIX_COLOUR = qRgb(242, 242, 242);

// The names stored in "Logging/LogLevel", by level.
constexpr std::array<const char*, static_cast<size_t>(LOGLEVEL::Count)> LEVEL_NAMES = {
  "None", "Error", "Warning", "Info", "Verbose", "Dev", "Debug", "Trace"};

// The Filters menu lists the channels in this order. The array size is written out, so it has to
// change with the list: a size too large would leave null names at the end, which become blank
// menu entries.
constexpr std::array<const char*, 92> FILTER_CHANNELS = {
  "Achievements", "AudioStream", "AutoUpdaterDialog", "BIOS", "Bus", "ByteStream", "CDImage", "CDImageBin",
  "CDImageCHD", "CDImageCueSheet", "CDImageDevice", "CDImageEcm", "CDImageMds", "CDImageMemory", "CDImagePBP",
  "CDImagePPF", "CDROM", "CDROMAsyncReader", "CDSubChannelReplacement", "CPU::CodeCache", "CPU::Core",
  "CPU::Recompiler", "Common::PageFaultHandler", "CueParser", "Cheats", "DMA", "DisplayWidget", "FileSystem",
  "FullscreenUI", "GDBConnection", "GDBProtocol", "GDBServer", "GPU", "GPUBackend", "GPUDevice", "GPUShaderCache",
  "GPUTexture", "GPU_HW", "GPU_SW", "GameDatabase", "GameList", "HTTPDownloader", "Host",
  "HostInterfaceProgressCallback", "INISettingsInterface", "ISOReader", "ImGuiFullscreen", "ImGuiManager", "Image",
  "InputManager", "InterruptController", "JitCodeBuffer", "MDEC", "MainWindow", "MemoryArena", "NoGUIHost", "PGXP",
  "PlatformMisc", "PostProcessing", "ProgressCallback", "QTTranslations", "QtHost", "ReShadeFXShader",
  "Recompiler::CodeGenerator", "RegTestHost", "SDLInputSource", "SIO", "SPIRVCompiler", "SPU", "Settings",
  "ShaderGen", "StateWrapper", "System", "TextureReplacements", "Timers", "TimingEvents", "WAVWriter", "WindowInfo",
  "CubebAudioStream", "SDLAudioStream", "OpenGLContext", "OpenGLDevice", "VulkanDevice", "D3D11Device",
  "D3D12Device", "D3D12StreamBuffer", "D3DCommon", "DInputSource", "Win32ProgressCallback", "Win32RawInputSource",
  "XAudio2AudioStream", "XInputSource"};

// The terminal palette SGR colours 30-37 pick, then their bright forms (90-97, or bold with 30-37).
constexpr std::array<QRgb, 16> SGR_COLOURS = {
  qRgb(12, 12, 12),    qRgb(197, 15, 31),  qRgb(19, 161, 14),  qRgb(193, 156, 0),   qRgb(0, 55, 218),
  qRgb(136, 23, 152),  qRgb(58, 150, 221), qRgb(204, 204, 204), qRgb(118, 118, 118), qRgb(231, 72, 86),
  qRgb(22, 198, 12),   qRgb(249, 241, 165), qRgb(59, 120, 255), qRgb(180, 0, 158),   qRgb(97, 214, 214),
  qRgb(242, 242, 242)};

constexpr QChar ESCAPE = QChar(0x1b);

// Calls insert(text, colour) for each run of `message` between terminal escapes (the guest's TTY output
// colours its lines). Runs take the foreground the SGR escapes set, else `default_colour`; other
// escapes are dropped.
template<typename Insert>
void ForEachColouredRun(const QString& message, QRgb default_colour, Insert&& insert)
{
  // These are locals, so a colour does not carry over: each message starts again in the default
  // colour.
  int foreground = -1; // palette index, or -1 for the default
  // Kept apart from bold because they end differently: 22 ends bold but leaves a 90-97 colour
  // bright, and a new 30-37 colour clears bright but leaves bold on.
  bool bright = false;
  bool bold = false;
  QRgb colour = default_colour;
  const qsizetype size = message.size();
  qsizetype run_start = 0;
  // Text before run_start has already been inserted or dropped. Each search resumes there, so the
  // parameters of a handled escape are never scanned again.
  for (qsizetype pos = message.indexOf(ESCAPE); pos >= 0; pos = message.indexOf(ESCAPE, run_start))
  {
    if (pos > run_start)
      insert(QStringView(message).sliced(run_start, pos - run_start), colour);

    qsizetype end = pos + 1;
    if (end < size && message[end] == QLatin1Char('['))
    {
      // A control sequence: parameter bytes, intermediate bytes, one final byte.
      const qsizetype params_start = ++end;
      while (end < size && message[end].unicode() >= 0x30 && message[end].unicode() <= 0x3f)
        end++;
      const qsizetype params_end = end;
      while (end < size && message[end].unicode() >= 0x20 && message[end].unicode() <= 0x2f)
        end++;
      if (end >= size)
        return; // cut off: nothing printable follows
      // The search resumes at this very character, so if it is itself an escape, a new sequence
      // starts with it.
      if (message[end].unicode() < 0x40 || message[end].unicode() > 0x7e)
      {
        // Broken off by another character, which is kept.
        run_start = end;
        continue;
      }
      // Intermediate bytes before the 'm' would make it a different control function, so the
      // colour is changed only when there are none.
      if (message[end] == QLatin1Char('m') && params_end == end)
      {
        for (QStringView param : QStringView(message).sliced(params_start, params_end - params_start).split(u';'))
        {
          // An empty parameter means 0, so a sequence with no parameters at all splits into one
          // empty part and acts as a reset.
          const int code = param.isEmpty() ? 0 : param.toInt();
          if (code == 0)
          {
            foreground = -1;
            bright = bold = false;
          }
          else if (code == 1 || code == 22)
          {
            bold = (code == 1);
          }
          else if ((code >= 30 && code <= 37) || (code >= 90 && code <= 97))
          {
            // The last digit is the palette index for both ranges: 31 and 91 both give 1.
            foreground = code % 10;
            bright = (code >= 90);
          }
          else if (code == 39)
          {
            foreground = -1;
          }
        }
        // Worked out after the whole list, so "1;31" and "31;1" give the same result: index 1 + 8
        // = 9. Code 94 gives 4 + 8 = 12. Bright and bold together still add 8 only once, so the
        // highest index is 15, the last entry.
        colour = (foreground < 0) ? default_colour : SGR_COLOURS[foreground + ((bright || bold) ? 8 : 0)];
      }
      // Steps over the final byte for each complete sequence, whether or not it was a colour, so
      // cursor movements and the like leave no text behind.
      end++;
    }
    run_start = end;
  }
  if (run_start < size)
    insert(QStringView(message).sliced(run_start), colour);
}

bool ReadBaseBool(const char* key, bool default_value)
{
  return Binder::ReadBaseBool("Logging", key).value_or(default_value);
}

QTextCharFormat Coloured(const QTextCharFormat& base, QRgb colour)
{
  QTextCharFormat format = base;
  format.setForeground(QColor(colour));
  return format;
}

} // namespace

// Registers with the log as the last step. Another thread may log the moment the callback is
// known, and m_text must exist by the time such a line is appended.
LogWindow::LogWindow(bool attached) : m_attached(attached)
{
  resize(Binder::ReadBaseInt("UI", "LogWindowWidth").value_or(DEFAULT_WIDTH),
         Binder::ReadBaseInt("UI", "LogWindowHeight").value_or(DEFAULT_HEIGHT));
  createUi();
  Log::RegisterCallback(&LogWindow::logCallback, this);
}

// When m_destroying is set, closeEvent has already unregistered the callback, so it is not done a
// second time here.
LogWindow::~LogWindow()
{
  // A window deleted without its close still leaves the log's sinks.
  if (!m_destroying)
    Log::UnregisterCallback(&LogWindow::logCallback, this);
}

// Brings the window in line with the current settings and may be called repeatedly: with nothing
// changed, it does nothing.
void LogWindow::updateSettings()
{
  const bool wanted = Host::GetBoolSettingValue("Logging", "LogToWindow", false);
  const bool attached = Host::GetBoolSettingValue("Logging", "AttachLogWindowToMainWindow", true);

  // The window's existence already matches. What can still differ is attachment: switching it on
  // moves the window beside the main one, switching it off leaves it where it is.
  if (wanted == (g_log_window != nullptr))
  {
    if (g_log_window && g_log_window->m_attached != attached)
    {
      g_log_window->m_attached = attached;
      if (attached)
        g_log_window->reattachToMainWindow();
    }
    return;
  }

  if (!wanted)
  {
    destroyWindow();
    return;
  }

  g_log_window = new LogWindow(attached);
  // Placed before it is shown, so it does not appear somewhere else first. A hidden main window is
  // not used as an anchor.
  if (attached && g_main_window && g_main_window->isVisible())
    g_log_window->reattachToMainWindow();
  g_log_window->show();
}

// Clears the global first, so code running during the close already sees no window. m_destroying
// must be set before close(), or closeEvent would refuse it. deleteLater postpones the deletion
// until control is back in the event loop.
void LogWindow::destroyWindow()
{
  LogWindow* window = std::exchange(g_log_window, nullptr);
  if (!window)
    return;
  window->m_destroying = true;
  window->close();
  window->deleteLater();
}

void LogWindow::createUi()
{
  setWindowIcon(QIcon(QStringLiteral(":/icons/quib.png")));
  setWindowFlag(Qt::WindowCloseButtonHint, false);
  updateWindowTitle();

  QMenuBar* menu_bar = menuBar();
  QMenu* log_menu = menu_bar->addMenu(tr("&Log"));
  connect(log_menu->addAction(tr("&Clear")), &QAction::triggered, this, &LogWindow::onClearTriggered);
  connect(log_menu->addAction(tr("&Save...")), &QAction::triggered, this, &LogWindow::onSaveTriggered);
  log_menu->addSeparator();
  connect(log_menu->addAction(tr("Cl&ose")), &QAction::triggered, this, &QWidget::close);

  createSettingsMenu(menu_bar->addMenu(tr("&Settings")));
  createFiltersMenu(menu_bar->addMenu(tr("&Filters")));

  m_text = new QPlainTextEdit(this);
  m_text->setReadOnly(true);
  // Without this, each appended line would also be kept as an undo step.
  m_text->setUndoRedoEnabled(false);
  m_text->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
  m_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Past this limit the view drops its oldest lines, so a saved file holds only what is still
  // displayed.
  m_text->setMaximumBlockCount(MAX_LINES);
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPointSize(10);
  m_text->setFont(font);
  setCentralWidget(m_text);
}

void LogWindow::createSettingsMenu(QMenu* menu)
{
  // The check mark is set before connecting, so showing the stored state does not write it back.
  // The handler keeps the bare key pointer, so keys must be string literals or otherwise outlive
  // the window.
  const auto add_bound = [this, menu](const QString& text, const char* key, bool default_value) {
    QAction* action = menu->addAction(text);
    action->setCheckable(true);
    action->setChecked(ReadBaseBool(key, default_value));
    connect(action, &QAction::toggled, this, [key](bool checked) { Binder::StoreGlobalBool("Logging", key, checked); });
  };
  add_bound(tr("Log To &System Console"), "LogToConsole", false);
  add_bound(tr("Log To &Debug Console"), "LogToDebug", false);
  add_bound(tr("Log To &File"), "LogToFile", false);
  menu->addSeparator();
  add_bound(tr("Attach To &Main Window"), "AttachLogWindowToMainWindow", true);
  add_bound(tr("Show &Timestamps"), "LogTimestamps", true);
  menu->addSeparator();

  m_level_menu = menu->addMenu(tr("&Log Level"));
  QActionGroup* levels = new QActionGroup(m_level_menu);
  const std::string stored = Host::GetBaseStringSettingValue("Logging", "LogLevel", "");
  // A missing or unrecognised name selects Info.
  const LOGLEVEL current = Settings::ParseLogLevelName(stored.c_str()).value_or(LOGLEVEL::Info);
  for (u32 i = 0; i < static_cast<u32>(LOGLEVEL::Count); i++)
  {
    const LOGLEVEL level = static_cast<LOGLEVEL>(i);
    QAction* action = m_level_menu->addAction(QString::fromUtf8(Settings::GetLogLevelDisplayName(level)));
    action->setCheckable(true);
    levels->addAction(action);
    action->setChecked(level == current);
    // Uses triggered, not toggled: in an exclusive group toggled would also fire for the entry
    // losing its mark, and the setChecked call above would set it off too.
    connect(action, &QAction::triggered, this, [this, level]() { setLogLevel(level); });
  }
}

void LogWindow::createFiltersMenu(QMenu* menu)
{
  const QString filter = QString::fromStdString(Host::GetBaseStringSettingValue("Logging", "LogFilter", ""));
  for (const char* name : FILTER_CHANNELS)
  {
    const QString channel = QString::fromLatin1(name);
    QAction* action = menu->addAction(channel);
    action->setCheckable(true);
    // "LogFilter" lists the channels to leave out, so a check mark means that the channel is
    // shown.
    action->setChecked(!filter.contains(channel));
    connect(action, &QAction::toggled, this, [this, channel](bool checked) { setChannelShown(channel, checked); });
  }
}

// Stores the fixed name from LEVEL_NAMES and not the text shown in the menu, because the stored
// name is what createSettingsMenu parses when it picks the current level.
void LogWindow::setLogLevel(LOGLEVEL level)
{
  Binder::StoreGlobalString("Logging", "LogLevel", LEVEL_NAMES[static_cast<size_t>(level)]);
}

// Edits the space-separated list of hidden channels, read afresh on each call.
void LogWindow::setChannelShown(const QString& channel, bool shown)
{
  QString filter = QString::fromStdString(Host::GetBaseStringSettingValue("Logging", "LogFilter", ""));
  const qsizetype index = filter.indexOf(channel);
  if (shown)
  {
    if (index < 0)
      return;
    const qsizetype end = index + channel.size();
    // One following space goes with the name: taking "DMA" out of "SPU DMA SIO" removes four
    // characters and leaves "SPU SIO". Taking out the last name leaves a trailing space.
    filter.remove(index, channel.size() + ((end < filter.size() && filter[end] == QLatin1Char(' ')) ? 1 : 0));
  }
  else
  {
    if (index >= 0)
      return;
    // A space left over from an earlier removal serves as the separator, so no second one is
    // added.
    if (!filter.isEmpty() && !filter.endsWith(QLatin1Char(' ')))
      filter += QLatin1Char(' ');
    filter += channel;
  }
  // An empty text deletes the key, which reads as the empty default.
  Binder::StoreGlobalString("Logging", "LogFilter", filter.toStdString());
}

void LogWindow::updateWindowTitle()
{
  if (MainWindow::s_machine_exists && !MainWindow::s_current_game_serial.isEmpty())
  {
    setWindowTitle(tr("Log Window - %1 [%2]")
                     .arg(MainWindow::s_current_game_serial)
                     .arg(QFileInfo(MainWindow::s_current_game_path).fileName()));
  }
  else
  {
    setWindowTitle(tr("Log Window"));
  }
}

// Takes the main window's height, keeps its own width and sits 10 pixels to the right. With the
// main window at (100, 50) and 800 wide, the target is (910, 50). A maximised or full-screen main
// window leaves no room beside it, so nothing moves.
void LogWindow::reattachToMainWindow()
{
  if (!g_main_window || g_main_window->isMaximized() || g_main_window->isFullScreen())
    return;
  resize(width(), g_main_window->height());
  const QPoint target(g_main_window->pos().x() + g_main_window->width() + 10, g_main_window->pos().y());
  if (pos() != target)
    move(target);
}

void LogWindow::onClearTriggered()
{
  m_text->clear();
}

void LogWindow::onSaveTriggered()
{
  const QString path = QtDialogs::GetSaveFileName(this, tr("Select Log File"), QString(), tr("Log Files (*.txt)"));
  // An empty path means the dialog was cancelled.
  if (path.isEmpty())
    return;
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
  {
    QtDialogs::Critical(this, tr("Error"), tr("Failed to open file for writing."));
    return;
  }
  file.write(m_text->toPlainText().toUtf8());
  file.close();
  // Appended after the file is closed, so the notice is not part of the saved text. It goes
  // straight to this view and not through the log, and so brings its own line break.
  appendMessage(QLatin1StringView("LogWindow"), static_cast<quint32>(LOGLEVEL::Info),
                tr("Log was written to %1.\n").arg(path));
}

// Runs on the thread that logs, so off the UI thread it must not touch any widget. Errors and
// warnings are labelled with the function name, less severe levels with the channel.
void LogWindow::logCallback(void* user_data, const char* channel_name, const char* function_name, LOGLEVEL level,
                            std::string_view message)
{
  LogWindow* window = static_cast<LogWindow*>(user_data);
  const char* name = (level <= LOGLEVEL::Warning) ? function_name : channel_name;
  if (!name)
    name = "";
  QString text = QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size()));
  text += QLatin1Char('\n');

  if (QThread::currentThread() == window->thread())
  {
    window->appendMessage(QLatin1StringView(name), static_cast<quint32>(level), text);
    return;
  }

  // Copy and post only: one queued drain per batch keeps the logging thread's cost small.
  bool first;
  {
    std::lock_guard lock(window->m_pending_mutex);
    first = window->m_pending.empty();
    // The text is a copy, but the name is only a view of the caller's characters, which therefore
    // must stay valid until the drain has run.
    window->m_pending.push_back({QLatin1StringView(name), level, std::move(text)});
  }
  // Only the line that finds the list empty queues a drain: three lines logged before it runs
  // cause one call. The drain empties the list under the same mutex, so the next line after it
  // queues a new one.
  if (first)
    QtThreadHandOff::Queue(window, &LogWindow::drainPendingLines);
}

// Takes the whole list in one swap and appends after releasing the mutex, so logging threads do
// not wait for the text layout.
void LogWindow::drainPendingLines()
{
  std::vector<PendingLine> lines;
  {
    std::lock_guard lock(m_pending_mutex);
    lines.swap(m_pending);
  }
  appendLines(lines.data(), lines.size());
}

void LogWindow::appendMessage(QLatin1StringView channel, quint32 level, const QString& message)
{
  // appendLines uses the level as an index into LEVEL_COLOURS, so a value outside the table is
  // dropped here.
  if (level >= static_cast<quint32>(LOGLEVEL::Count))
    return;
  const PendingLine line{channel, static_cast<LOGLEVEL>(level), message};
  appendLines(&line, 1);
}

void LogWindow::appendLines(const PendingLine* lines, size_t count)
{
  AssertMsg(QThread::currentThread() == thread(), "Log window appended to outside the UI thread");

  QTextCursor cursor = m_text->textCursor();
  QScrollBar* scroll = m_text->verticalScrollBar();
  // The view follows new lines only if the caret is at the end and nothing is selected. Both are
  // read before inserting, since the inserts change the answer.
  const bool cursor_at_end = cursor.atEnd() && !cursor.hasSelection();
  const int old_value = scroll->value();
  const bool scrolled_to_end = old_value == scroll->maximum();

  // textCursor() returned a copy, so moving it leaves the user's own caret and selection alone.
  cursor.movePosition(QTextCursor::End);
  const QTextCharFormat format = cursor.charFormat();
  const QTextCharFormat timestamp_format = Coloured(format, TIMESTAMP_COLOUR);
  const QTextCharFormat prefix_format = Coloured(format, PREFIX_COLOUR);
  // One edit block per batch: the document lays out once.
  cursor.beginEditBlock();
  for (size_t i = 0; i < count; i++)
  {
    const PendingLine& line = lines[i];
    const u32 level = static_cast<u32>(line.level);
    if (g_settings.log_timestamps)
    {
      // The time is taken on insertion, so queued lines carry the time of their drain. It is
      // padded to ten characters with four decimals: 12.5 becomes "[   12.5000] ".
      cursor.insertText(QStringLiteral("[%1] ").arg(static_cast<double>(Log::GetSecondsSinceStart()), 10, 'f', 4),
                        timestamp_format);
    }
    const QChar letter = QLatin1Char(Log::GetLevelLetter(line.level));
    cursor.insertText((line.level <= LOGLEVEL::Warning) ? QStringLiteral("%1(%2): ").arg(letter).arg(line.name) :
                                                          QStringLiteral("%1/%2: ").arg(letter).arg(line.name),
                      prefix_format);
    ForEachColouredRun(line.message, LEVEL_COLOURS[level], [&](QStringView text, QRgb colour) {
      cursor.insertText(text.toString(), Coloured(format, colour));
    });
  }
  cursor.endEditBlock();

  if (!cursor_at_end)
    return;
  // Puts the caret at the new end, so the next batch finds it there and keeps following. This can
  // scroll the view, so the next line restores the old position if the user had scrolled up.
  m_text->setTextCursor(cursor);
  scroll->setValue(scrolled_to_end ? scroll->maximum() : old_value);
}

// Refuses any close not started by destroyWindow. Otherwise it stops the log callback first, so
// nothing logged while saving the size reaches a closing window, and then stores the size if it
// has changed.
void LogWindow::closeEvent(QCloseEvent* event)
{
  if (!m_destroying)
  {
    event->ignore();
    return;
  }

  Log::UnregisterCallback(&LogWindow::logCallback, this);
  const int stored_width = Binder::ReadBaseInt("UI", "LogWindowWidth").value_or(DEFAULT_WIDTH);
  const int stored_height = Binder::ReadBaseInt("UI", "LogWindowHeight").value_or(DEFAULT_HEIGHT);
  if (width() != stored_width || height() != stored_height)
  {
    {
      // The inner scope releases the settings lock before the commit is requested. Without a base
      // layer, nothing is set.
      const auto lock = Host::GetSettingsLock();
      if (SettingsInterface* base = Host::Internal::GetBaseSettingsLayer())
      {
        base->SetIntValue("UI", "LogWindowWidth", width());
        base->SetIntValue("UI", "LogWindowHeight", height());
      }
    }
    Host::CommitBaseSettingChanges();
  }
  QMainWindow::closeEvent(event);
}
