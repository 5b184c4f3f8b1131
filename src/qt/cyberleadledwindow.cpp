/*
 * Shows the Cyber Lead LED dot panel in a window of its own. A timer polls the snapshot's sequence
 * number and asks for a repaint when it differs from the one last drawn. paintEvent() compares
 * that number, the colour, the size and the pixel ratio with the cached picture, and calls
 * renderPanel() only if one has changed. CreateOrUpdate() applies size, monitor and fullscreen
 * settings to a window whose pointer the caller holds, and Destroy() clears that pointer.
 */
#include "qt/cyberleadledwindow.h"

#include "core/imgui_manager.h"
#include "core/settings.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QIcon>
#include <QtGui/QPainter>
#include <QtGui/QScreen>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <tuple>

namespace {
using Snapshot = ImGuiManager::CyberLeadLEDSnapshot;

// Colours by index and dot level.

u8 CurrentColorIndex()
{
  // Clamped as a signed number before narrowing: a setting of -1 gives 0, where a direct cast to
  // u8 would give 255.
  return static_cast<u8>(
    std::clamp<s32>(static_cast<s32>(g_settings.arcade_namco_system12_cyber_lead_led_color), 0,
                    CyberLeadLEDWindow::MAX_COLOR_INDEX));
}
} // namespace

// Fits a 96:16 panel to the width and centres it vertically. A 1920x1080 window gives a panel
// height of 320, a top of 380, a cell of 20 and a gap of 2. When the window is too low for the
// panel, top turns negative and the panel is cropped equally above and below.
CyberLeadLEDWindow::Geometry CyberLeadLEDWindow::CalculateGeometry(int width, int height)
{
  Geometry g;
  g.width = std::max(width, 1);
  g.panel_height = std::max(static_cast<int>(std::lround(g.width * 16.0 / 96.0)), 1);
  g.top = (height - g.panel_height) / 2;
  g.cell = std::max(g.width / 96.0, 1.0);
  g.gap = static_cast<int>(std::min(std::max(g.cell - 1.0, 1.0), std::max(std::round(0.12 * g.cell), 1.0)));
  return g;
}

// Both edges are computed from the full width or height, so rounding errors do not add up across
// the panel. Dots may therefore differ by a pixel: with 96 columns at width 1000, column 0 spans 0
// to 9 and column 2 spans 20 to 30.
QRectF CyberLeadLEDWindow::GetDotRect(const Geometry& g, u32 row, u32 column)
{
  const u32 panel = static_cast<u32>(g.panel_height);
  const u32 width = static_cast<u32>(g.width);
  const int y0 = g.top + static_cast<int>(panel * row / Snapshot::ROWS);
  const int y1 = std::max(g.top + static_cast<int>(panel * (row + 1) / Snapshot::ROWS) - g.gap, y0 + 1);
  const int x0 = static_cast<int>(column * width / Snapshot::COLUMNS);
  // The gap is cut from the far edge, but at least one pixel remains. With 96 columns at width 96
  // the gap would consume the whole cell, so the dot keeps its pixel and touches its neighbour.
  const int x1 = std::max(static_cast<int>((column + 1) * width / Snapshot::COLUMNS) - g.gap, x0 + 1);
  return QRectF(x0, y0, x1 - x0, y1 - y0);
}

double CyberLeadLEDWindow::GetDotRadius(const QRectF& rect)
{
  return 0.2 * std::min(rect.width(), rect.height());
}

QColor CyberLeadLEDWindow::GetDotColor(u8 color_index, u8 level)
{
  // The colour is packed as 0xRRGGBB, and an index above the maximum uses the last colour.
  const u32 rgb = ImGuiManager::GetCyberLeadLEDColor(std::min(color_index, MAX_COLOR_INDEX), level);
  return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

u8 CyberLeadLEDWindow::NormalizeSizePreset(s32 setting)
{
  return static_cast<u8>(std::clamp(setting, 1, 3));
}

// Each size has the panel's 6:1 shape, so the dots fill the window without black bands. The
// default case serves preset 3.
QSize CyberLeadLEDWindow::GetPresetSize(u8 preset)
{
  switch (preset)
  {
    case 1:
      return QSize(576, 96);
    case 2:
      return QSize(768, 128);
    default:
      return QSize(960, 160);
  }
}

// Fullscreen covers the whole screen, including space reserved for task bars; a normal window is
// shrunk to the available area and centred in it. Preset 3 in an available area of 1920x1040 at
// the origin is placed at (480, 440) with its full 960x160.
QRect CyberLeadLEDWindow::GetPlacement(const QRect& screen_geometry, const QRect& available_geometry, u8 preset,
                                       bool fullscreen)
{
  if (fullscreen)
    return screen_geometry;
  const QSize preset_size = GetPresetSize(preset);
  const int width = std::max(std::min(preset_size.width(), available_geometry.width()), 1);
  const int height = std::max(std::min(preset_size.height(), available_geometry.height()), 1);
  const int centre_x = available_geometry.x() + available_geometry.width() / 2;
  const int centre_y = available_geometry.y() + available_geometry.height() / 2;
  return QRect(centre_x - width / 2, centre_y - height / 2, width, height);
}

CyberLeadLEDWindow::CyberLeadLEDWindow()
{
  setWindowTitle(QStringLiteral("Cyber Lead LED"));
  // Qt skips clearing the background, which is valid because paintEvent() covers the whole window.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMinimumSize(MIN_WIDTH, MIN_HEIGHT);
  m_refresh_timer.setInterval(16);
  connect(&m_refresh_timer, &QTimer::timeout, this, [this]() {
    // Only new dot data is noticed here. A changed colour is picked up by the next repaint, such
    // as the one CreateOrUpdate() requests.
    if (ImGuiManager::GetCyberLeadLEDSnapshotSequence() != m_cached_change_count)
      update();
  });
  m_refresh_timer.start();
}

CyberLeadLEDWindow::~CyberLeadLEDWindow() = default;

// A configured monitor that is not connected falls back to the reference screen, then to the
// primary one. The result can still be null, which placeOnScreen() accepts.
QScreen* CyberLeadLEDWindow::chooseScreen(QScreen* reference_screen) const
{
  if (!m_monitor_name.isEmpty())
  {
    for (QScreen* screen : QGuiApplication::screens())
    {
      if (screen->name() == m_monitor_name)
        return screen;
    }
  }
  return reference_screen ? reference_screen : QGuiApplication::primaryScreen();
}

void CyberLeadLEDWindow::placeOnScreen(QScreen* screen)
{
  if (!screen)
    return;
  setGeometry(GetPlacement(screen->geometry(), screen->availableGeometry(), m_size_preset, m_fullscreen));
}

void CyberLeadLEDWindow::CreateOrUpdate(CyberLeadLEDWindow** window, const Config& config, QScreen* reference_screen,
                                        const QIcon& icon)
{
  const bool existed = (*window != nullptr);
  if (!existed)
  {
    *window = new CyberLeadLEDWindow();
    (*window)->setWindowIcon(icon);
  }
  CyberLeadLEDWindow* w = *window;

  // The preset is stored before any placement below, since placeOnScreen() reads it. In fullscreen
  // only the value is kept, and it takes effect on leaving fullscreen.
  const u8 preset = NormalizeSizePreset(config.size_setting);
  if (preset != w->m_size_preset)
  {
    w->m_size_preset = preset;
    if (!w->m_fullscreen)
      w->resize(GetPresetSize(preset));
  }

  const QString monitor = QString::fromStdString(config.monitor);
  // m_placed forces the first placement even if the configured name is empty and so equals the
  // initial one. Later calls leave a window the user has moved where it is, unless the monitor or
  // fullscreen setting changes.
  if (!w->m_placed || monitor != w->m_monitor_name)
  {
    w->m_placed = true;
    w->m_monitor_name = monitor;
    w->placeOnScreen(w->chooseScreen(reference_screen));
  }

  if (config.borderless_fullscreen != w->m_fullscreen)
  {
    // Read before setWindowFlag(), which hides the window; without the show() below, a visible
    // window would vanish on a mode switch.
    const bool visible = w->isVisible();
    w->m_fullscreen = config.borderless_fullscreen;
    w->setWindowFlag(Qt::FramelessWindowHint, w->m_fullscreen);
    w->placeOnScreen(w->chooseScreen(reference_screen));
    if (visible)
      w->show();
  }

  if (existed)
    w->update();
  else
    w->show();
}

// deleteLater() defers destruction to the event loop, while the pointer is cleared at once, so a
// following CreateOrUpdate() builds a new window.
void CyberLeadLEDWindow::Destroy(CyberLeadLEDWindow** window)
{
  if (!*window)
    return;
  (*window)->close();
  (*window)->deleteLater();
  *window = nullptr;
}

void CyberLeadLEDWindow::renderPanel(u64 change_count, u8 color_index, qreal ratio)
{
  m_render_count++;
  // Allocated in device pixels but painted in logical coordinates: 960x160 at ratio 1.5 gives a
  // 1440x240 pixmap.
  m_cached_picture = QPixmap(static_cast<int>(std::lround(width() * ratio)), static_cast<int>(std::lround(height() * ratio)));
  m_cached_picture.setDevicePixelRatio(ratio);
  // This number was read before the snapshot is fetched below. If the data changes in between, the
  // timer sees a difference and draws once more, so no update is missed.
  m_cached_change_count = change_count;
  m_cached_color = color_index;
  m_cached_width = width();
  m_cached_height = height();

  QPainter painter(&m_cached_picture);
  painter.fillRect(rect(), Qt::black);
  painter.setRenderHint(QPainter::Antialiasing, true);

  const Snapshot snapshot = ImGuiManager::GetCyberLeadLEDSnapshot();
  // An inactive panel stays black, and that black picture is cached like any other.
  if (!snapshot.active)
    return;
  const auto& dots = snapshot.levels;

  // Dots of one size and level look alike: each is drawn once on black and then copied.
  const Geometry geometry = CalculateGeometry(width(), height());
  // Local to one call, so colour and pixel ratio are constant here and need not be part of the
  // key.
  std::map<std::tuple<qreal, qreal, u8>, QPixmap> stamps;
  const auto get_stamp = [&](const QRectF& dot, u8 level) -> const QPixmap& {
    // A missing key inserts a null pixmap, which marks the stamp as not yet drawn. References into
    // a std::map survive later insertions, so returning one is valid.
    QPixmap& stamp = stamps[{dot.width(), dot.height(), level}];
    if (stamp.isNull())
    {
      stamp = QPixmap(static_cast<int>(std::lround(dot.width() * ratio)), static_cast<int>(std::lround(dot.height() * ratio)));
      stamp.setDevicePixelRatio(ratio);
      // A new pixmap has undefined contents, and the rounded corners must blend into the same
      // black as the panel.
      stamp.fill(Qt::black);
      QPainter stamp_painter(&stamp);
      stamp_painter.setRenderHint(QPainter::Antialiasing, true);
      stamp_painter.setPen(Qt::NoPen);
      stamp_painter.setBrush(GetDotColor(color_index, level));
      const double radius = GetDotRadius(dot);
      stamp_painter.drawRoundedRect(QRectF(0, 0, dot.width(), dot.height()), radius, radius, Qt::AbsoluteSize);
    }
    return stamp;
  };

  for (u32 row = 0; row < Snapshot::ROWS; row++)
  {
    for (u32 column = 0; column < Snapshot::COLUMNS; column++)
    {
      const QRectF dot = GetDotRect(geometry, row, column);
      // Levels are stored row by row, and the mask limits each to 0 through 3.
      painter.drawPixmap(dot.topLeft(), get_stamp(dot, dots[row * Snapshot::COLUMNS + column] & 3));
    }
  }
}

void CyberLeadLEDWindow::paintEvent(QPaintEvent*)
{
  const u64 change_count = ImGuiManager::GetCyberLeadLEDSnapshotSequence();
  const u8 color_index = CurrentColorIndex();
  // The metric is an integer scaled by a fixed factor, which preserves fractional ratios such as
  // 1.5.
  const qreal ratio =
    static_cast<qreal>(metric(QPaintDevice::PdmDevicePixelRatioScaled)) / QPaintDevice::devicePixelRatioFScale();

  // The exact comparison of ratios works because the picture holds the very value passed to
  // renderPanel().
  if (m_cached_picture.isNull() || m_cached_change_count != change_count || m_cached_color != color_index ||
      m_cached_width != width() || m_cached_height != height() || m_cached_picture.devicePixelRatio() != ratio)
  {
    renderPanel(change_count, color_index, ratio);
  }

  QPainter painter(this);
  painter.drawPixmap(0, 0, m_cached_picture);
}
