// Runs on a real X server (Xvfb): the update dialog shows itself after a check and draws its
// heading and, once the change list has arrived, its notes.
#include "qt/autoupdaterdialog.h"
#include "qt/autoupdaterdialog_p.h"
#include "qt/buildinfo.h"
#include "qt_screen_grab.h"
#include "qt_test_support.h"

#include "core/host.h"

#include "common/memory_settings_interface.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QTextBrowser>

#include <gtest/gtest.h>

namespace {

// Pixels that `text` in `font` covers when drawn on white.
int TextPixels(const QString& text, const QFont& font)
{
  QImage image(600, 100, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setFont(font);
  painter.setPen(Qt::black);
  painter.drawText(image.rect(), Qt::AlignLeft | Qt::AlignVCenter, text);
  painter.end();
  int count = 0;
  for (int y = 0; y < image.height(); y++)
  {
    for (int x = 0; x < image.width(); x++)
      count += (image.pixel(x, y) != qRgb(255, 255, 255)) ? 1 : 0;
  }
  return count;
}

TEST(QtUpdaterOnX11, DialogShowsItsHeadingAndTheChangeList)
{
  MemorySettingsInterface settings;
  Host::Internal::SetBaseSettingsLayer(&settings);
  LoopbackHTTPServer server;
  const QJsonArray tags{QJsonObject{{"name", "dev"}, {"commit", QJsonObject{{"sha", "feedface"}}}}};
  server.SetRoute("/repo/tags", {200, QJsonDocument(tags).toJson(), {}});
  const QJsonArray assets{QJsonObject{{"name", "vorlax-linux-x64-release.zip"},
                                      {"browser_download_url", QString::fromStdString(server.URL("/update.zip"))},
                                      {"size", 1000000}}};
  server.SetRoute("/repo/releases/tags/dev",
                  {200, QJsonDocument(QJsonObject{{"assets", assets}, {"published_at", "2026-12-01"}}).toJson(), {}});
  QJsonArray commits;
  for (int i = 0; i < 12; i++)
  {
    commits.append(QJsonObject{
      {"commit", QJsonObject{{"message", QStringLiteral("Change number %1").arg(i)}, {"author", QJsonObject{{"name", "A"}}}}}});
  }
  server.SetRoute("/repo/compare/" + std::string(BuildInfo::COMMIT) + "...dev",
                  {200, QJsonDocument(QJsonObject{{"commits", commits}}).toJson(), {}});
  AutoUpdaterTesting::SetReleaseServiceURL(server.URL("/repo"));

  AutoUpdaterDialog dialog(nullptr);
  int heading_pixels = 0;
  int bold_pixels = 0;
  int regular_pixels = 0;
  int notes_pixels = -1;
  bool shown = false;
  QTimer watcher;
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    if (!dialog.isVisible() || shown)
      return;
    shown = true;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QTest::qWait(100);
    QLabel* heading = dialog.findChild<QLabel*>(QStringLiteral("label"));
    QTextBrowser* notes = dialog.findChild<QTextBrowser*>(QStringLiteral("updateNotes"));
    ASSERT_NE(heading, nullptr);
    ASSERT_NE(notes, nullptr);
    const QColor window_colour = dialog.palette().color(QPalette::Window);
    const QColor base_colour = notes->viewport()->palette().color(QPalette::Base);

    EXPECT_TRUE(WaitFor([&] { return notes->toPlainText().contains(QStringLiteral("Change number 11")); }));
    QTest::qWait(100);
    const QImage image = QtTestSupport::GrabWindow(&dialog);
    heading_pixels = QtTestSupport::CountDrawnPixels(image, heading, heading->rect(), {window_colour});
    QFont font = heading->font();
    bold_pixels = TextPixels(heading->text(), font);
    font.setBold(false);
    regular_pixels = TextPixels(heading->text(), font);
    notes_pixels = QtTestSupport::CountDrawnPixels(image, notes->viewport(), notes->viewport()->rect(), {base_colour});
    dialog.done(0);
  });
  watcher.start(5);
  dialog.queueUpdateCheck(false);
  EXPECT_TRUE(WaitFor([&] { return shown && !dialog.isVisible(); }));

  // The heading on screen is as heavy as its bold text drawn alone, clearly more than regular text;
  // the notes hold a dozen lines of text.
  EXPECT_GT(bold_pixels, regular_pixels);
  EXPECT_GT(heading_pixels, (bold_pixels + regular_pixels) / 2) << bold_pixels << " " << regular_pixels;
  EXPECT_GT(notes_pixels, 2000);

  AutoUpdaterTesting::SetReleaseServiceURL(std::nullopt);
  Host::Internal::SetBaseSettingsLayer(nullptr);
}

} // namespace
