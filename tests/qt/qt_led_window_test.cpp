#include "qt/cyberleadledwindow.h"

#include "core/arcade/cyber_lead/cabinet.h"

#include "core/imgui_manager.h"
#include "core/settings.h"
#include "support/led_panel_publisher.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QIcon>
#include <QtGui/QImage>
#include <QtGui/QScreen>

#include <gtest/gtest.h>

namespace {

using Snapshot = ImGuiManager::CyberLeadLEDSnapshot;

void PublishSnapshot(bool valid, u8 level_for_dot(u32 row, u32 column))
{
  TestSupport::PublishLEDFrame(valid, level_for_dot);
}

u8 Diagonal(u32 row, u32 column)
{
  return static_cast<u8>((row + column) & 3);
}

TEST(QtLEDWindow, Geometry)
{
  // 960 x 160: cells of 10 with a gap of 1, dots of 9 x 9 with radius 1.8.
  const CyberLeadLEDWindow::Geometry large = CyberLeadLEDWindow::CalculateGeometry(960, 160);
  EXPECT_EQ(large.panel_height, 160);
  EXPECT_EQ(large.top, 0);
  EXPECT_DOUBLE_EQ(large.cell, 10.0);
  EXPECT_EQ(large.gap, 1);
  const QRectF dot = CyberLeadLEDWindow::GetDotRect(large, 3, 5);
  EXPECT_EQ(dot, QRectF(50, 30, 9, 9));
  EXPECT_DOUBLE_EQ(CyberLeadLEDWindow::GetDotRadius(dot), 1.8);

  // A tall window centres the panel.
  const CyberLeadLEDWindow::Geometry tall = CyberLeadLEDWindow::CalculateGeometry(576, 300);
  EXPECT_EQ(tall.panel_height, 96);
  EXPECT_EQ(tall.top, 102);
  EXPECT_EQ(CyberLeadLEDWindow::GetDotRect(tall, 0, 0).top(), 102);

  // Narrower than the panel: cells stay one pixel, dots at least one pixel.
  const CyberLeadLEDWindow::Geometry tiny = CyberLeadLEDWindow::CalculateGeometry(0, 10);
  EXPECT_EQ(tiny.width, 1);
  EXPECT_EQ(tiny.panel_height, 1);
  EXPECT_DOUBLE_EQ(tiny.cell, 1.0);
  EXPECT_EQ(tiny.gap, 1);
  EXPECT_GE(CyberLeadLEDWindow::GetDotRect(tiny, 15, 95).width(), 1.0);
}

TEST(QtLEDWindow, ColoursSizesAndPlacement)
{
  EXPECT_EQ(CyberLeadLEDWindow::GetDotColor(0, 3), QColor(255, 210, 64));
  EXPECT_EQ(CyberLeadLEDWindow::GetDotColor(4, 2), QColor(16, 176, 24));
  EXPECT_EQ(CyberLeadLEDWindow::GetDotColor(42, 1), QColor(72, 72, 72));

  EXPECT_EQ(CyberLeadLEDWindow::NormalizeSizePreset(0), 1);
  EXPECT_EQ(CyberLeadLEDWindow::NormalizeSizePreset(7), 3);
  EXPECT_EQ(CyberLeadLEDWindow::GetPresetSize(1), QSize(576, 96));
  EXPECT_EQ(CyberLeadLEDWindow::GetPresetSize(2), QSize(768, 128));

  const QRect screen(0, 0, 1920, 1080);
  EXPECT_EQ(CyberLeadLEDWindow::GetPlacement(screen, QRect(0, 40, 1920, 1040), 2, false), QRect(576, 496, 768, 128));
  EXPECT_EQ(CyberLeadLEDWindow::GetPlacement(screen, QRect(0, 40, 1920, 1040), 2, true), screen);
  // A Small preset on a narrow monitor takes the available width.
  EXPECT_EQ(CyberLeadLEDWindow::GetPlacement(QRect(0, 0, 500, 400), QRect(0, 0, 500, 400), 1, false).width(), 500);
}

TEST(QtLEDWindow, PaintsTheSnapshotAndRendersOnlyOnChange)
{
  g_settings.arcade_namco_system12_cyber_lead_led_color = 4;
  PublishSnapshot(true, &Diagonal);

  CyberLeadLEDWindow* window = nullptr;
  CyberLeadLEDWindow::CreateOrUpdate(&window, {3, "", false}, nullptr, QIcon());
  ASSERT_NE(window, nullptr);
  window->resize(960, 160);

  QImage picture = window->grab().toImage();
  ASSERT_EQ(picture.size(), QSize(960, 160));
  for (const auto& [row, column] : {std::pair<u32, u32>{0, 0}, {3, 5}, {15, 94}, {7, 32}})
  {
    const QColor expected = CyberLeadLEDWindow::GetDotColor(4, Diagonal(row, column));
    EXPECT_EQ(picture.pixelColor(static_cast<int>(column * 10 + 4), static_cast<int>(row * 10 + 4)), expected)
      << row << "," << column;
  }
  // The gaps between dots stay black.
  EXPECT_EQ(picture.pixelColor(9, 4), QColor(Qt::black));
  EXPECT_EQ(picture.pixelColor(4, 9), QColor(Qt::black));

  // Unchanged panel: blitted, not rendered again.
  const u64 renders = window->renderCount();
  window->grab();
  window->grab();
  EXPECT_EQ(window->renderCount(), renders);

  // A new colour renders anew without a new snapshot.
  g_settings.arcade_namco_system12_cyber_lead_led_color = 8;
  picture = window->grab().toImage();
  EXPECT_EQ(window->renderCount(), renders + 1);
  EXPECT_EQ(picture.pixelColor(4, 4), CyberLeadLEDWindow::GetDotColor(8, Diagonal(0, 0)));

  // A cleared snapshot leaves the window black.
  PublishSnapshot(false, &Diagonal);
  picture = window->grab().toImage();
  EXPECT_EQ(window->renderCount(), renders + 2);
  EXPECT_EQ(picture.pixelColor(4, 4), QColor(Qt::black));
  EXPECT_EQ(picture.pixelColor(955, 155), QColor(Qt::black));

  CyberLeadLEDWindow::Destroy(&window);
  EXPECT_EQ(window, nullptr);
  g_settings.arcade_namco_system12_cyber_lead_led_color = 0;
}

TEST(QtLEDWindow, CreateAndUpdateFollowTheSettings)
{
  QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);

  // Size 0 is Small; an unknown monitor places the window on the game's screen, centred.
  CyberLeadLEDWindow* window = nullptr;
  CyberLeadLEDWindow::CreateOrUpdate(&window, {0, "no such monitor", false}, screen, QIcon());
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->sizePreset(), 1);
  EXPECT_EQ(window->geometry(),
            CyberLeadLEDWindow::GetPlacement(screen->geometry(), screen->availableGeometry(), 1, false));

  // Borderless fullscreen covers the screen without a frame; turning it off restores the preset.
  CyberLeadLEDWindow::CreateOrUpdate(&window, {0, "no such monitor", true}, screen, QIcon());
  EXPECT_TRUE(window->isBorderlessFullscreen());
  EXPECT_TRUE(window->windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_EQ(window->geometry(), screen->geometry());
  EXPECT_TRUE(window->isVisible());
  CyberLeadLEDWindow::CreateOrUpdate(&window, {3, "no such monitor", false}, screen, QIcon());
  EXPECT_FALSE(window->windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_EQ(window->size(), QSize(960, 160).boundedTo(screen->availableGeometry().size()));

  // Closed by hand, an existing window stays hidden on the next update.
  window->close();
  CyberLeadLEDWindow::CreateOrUpdate(&window, {3, "no such monitor", false}, screen, QIcon());
  EXPECT_FALSE(window->isVisible());
  CyberLeadLEDWindow::Destroy(&window);
}

} // namespace

// The LED board's own capture, published with its cabinet, reaches the window.
TEST(QtLEDWindow, ShowsThePublishedLEDBoardFrame)
{
  CyberLead::CabinetState cabinet;
  CyberLead::LEDBoard& board = *cabinet.led_board;
  board.present = true;
  board.work_ram[0xD0BF - 0xC000] = 3; // column origin 0
  board.display_ram[0] = 0xC0;         // RAM row 0, column 0 at level 3: panel row 15, column 95
  CyberLead::PublishCabinet(&cabinet);
  CyberLead::CaptureLEDFrame(board, CyberLead::LED_FRAME_CLOCKS);
  ASSERT_EQ(board.frame.pixels[CyberLead::LED_ROWS * CyberLead::LED_COLUMNS - 1], 3);
  // The overlay publishes the frame at the next presented frame of a Cyber Lead game (every set counts
  // as one here: no database is loaded).
  CyberLead::PanelSource source = CyberLead::GetPanelSource();
  source.cabinet_support = [](std::string_view) -> u8 { return 1; };
  CyberLead::SetPanelSource(source);
  const auto present = [] {
    g_settings.arcade_namco_system12_cyber_lead_led_mode = 3;
    System::SetState(System::State::Running);
    ImGuiManager::RenderCyberLeadLEDWindow();
    System::SetState(System::State::Shutdown);
    g_settings.arcade_namco_system12_cyber_lead_led_mode = 0;
  };
  present();

  g_settings.arcade_namco_system12_cyber_lead_led_color = 4;
  CyberLeadLEDWindow* window = nullptr;
  CyberLeadLEDWindow::CreateOrUpdate(&window, {3, "", false}, nullptr, QIcon());
  ASSERT_NE(window, nullptr);
  window->resize(960, 160);
  const QImage picture = window->grab().toImage();
  EXPECT_EQ(picture.pixelColor(95 * 10 + 4, 15 * 10 + 4), CyberLeadLEDWindow::GetDotColor(4, 3));
  EXPECT_NE(picture.pixelColor(95 * 10 + 4, 15 * 10 + 4), picture.pixelColor(4, 4));

  CyberLeadLEDWindow::Destroy(&window);
  CyberLead::PublishCabinet(nullptr);
  present();
  g_settings.arcade_namco_system12_cyber_lead_led_color = 0;
}
