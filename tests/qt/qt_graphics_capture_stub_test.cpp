// The graphics page's capture lists when FFmpeg cannot be loaded: run with LD_LIBRARY_PATH naming a
// folder whose libswresample.so.4 is an empty shared object (placed there by the build).
#include "qt_settings_window_fixture.h"

#include "qt/graphicssettingswidget.h"

#include "util/media_capture.h"

#include <QtWidgets/QComboBox>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace {

class GraphicsPageWithoutFFmpeg : public SettingsWindowFixture
{
};

TEST_F(GraphicsPageWithoutFFmpeg, CodecListsHoldOnlyDefault)
{
  const char* search_path = std::getenv("LD_LIBRARY_PATH");
  ASSERT_TRUE(search_path && std::string_view(search_path) == STUB_SEARCH_DIR) << "run through ctest";
  ASSERT_TRUE(MediaCapture::GetVideoCodecList(MediaCaptureBackend::FFmpeg, "mp4").empty());

  m_base->SetStringValue("MediaCapture", "VideoCodec", "libx264");
  SettingsWindow window;
  GraphicsSettingsWidget* page = window.findChild<GraphicsSettingsWidget*>();
  ASSERT_NE(page, nullptr);
  QComboBox* backend = Child<QComboBox>(page, "mediaCaptureBackend");
  QComboBox* container = Child<QComboBox>(page, "captureContainer");
  QComboBox* video = Child<QComboBox>(page, "videoCaptureCodec");
  QComboBox* audio = Child<QComboBox>(page, "audioCaptureCodec");
  ASSERT_EQ(backend->currentIndex(), 1);
  ASSERT_GT(container->count(), 0);
  for (const char* name : {"mp4", "mkv"})
  {
    SCOPED_TRACE(name);
    container->setCurrentIndex(container->findData(QString::fromLatin1(name)));
    ASSERT_EQ(video->count(), 1);
    ASSERT_EQ(audio->count(), 1);
    EXPECT_EQ(video->itemText(0), "Default");
    EXPECT_EQ(audio->itemText(0), "Default");
  }
  // The stored codec the list lacks stays stored.
  EXPECT_EQ(BaseValue("MediaCapture", "VideoCodec"), "libx264");
}

} // namespace
