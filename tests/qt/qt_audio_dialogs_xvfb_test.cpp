// Runs on a real X server (Xvfb): the audio page's two tuning dialogs, opened from the global
// window, draw their header icon, their sliders and each slider's value.
#include "qt_audio_enumeration.h"
#include "qt_modal_script.h"
#include "qt_screen_grab.h"
#include "qt_settings_window_fixture.h"
#include "qt_test_support.h"

#include <QtGui/QIcon>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QSlider>
#include <QtWidgets/QToolButton>

#include <string>
#include <vector>

namespace {

using QtTestSupport::CountDrawnPixels;
using QtTestSupport::GrabWindow;

// A test stores the settings it needs, then passes CheckDialog the button's object name and the
// slider names with the texts expected beside them, so the dialog is checked the way the page
// opens it.
class AudioDialogsOnX11 : public SettingsWindowFixture
{
protected:
  void SetUp() override
  {
    SettingsWindowFixture::SetUp();
    QIcon::setThemeName(QStringLiteral("black"));
    // One driver and one device, both under the empty name, are enough to fill the page's lists;
    // 441 is the device's minimum latency in frames.
    m_audio.SetDrivers({{"", "Default"}});
    m_audio.SetDevices("", {{"", "Default", 441}});
  }

  // Opens the dialog through the page's button and checks what the screen shows of it.
  void CheckDialog(const char* button_name, const std::vector<std::pair<const char*, QString>>& sliders)
  {
    SettingsWindow window;
    window.setCategory("Audio");
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    AudioSettingsWidget* page = window.findChild<AudioSettingsWidget*>();
    ASSERT_NE(page, nullptr);
    QToolButton* button = page->findChild<QToolButton*>(QString::fromLatin1(button_name));
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isEnabled());

    // The script has to exist before the click that opens the dialog. Its checks are EXPECT with
    // null guards, because an ASSERT would return from the lambda before accept() and leave the
    // dialog open.
    ModalScript script({[&](QDialog* dialog) {
      EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog));
      QTest::qWait(100);
      const QImage image = GrabWindow(dialog);
      const QColor window_colour = dialog->palette().color(QPalette::Window);

      QLabel* icon = dialog->findChild<QLabel*>(QStringLiteral("icon"));
      EXPECT_NE(icon, nullptr);
      if (icon)
      {
        EXPECT_EQ(icon->size(), QSize(32, 32));
        // The icon covers 32 x 32 = 1024 pixels, so more than 30 drawn ones show that something is
        // painted there, not which picture it is.
        EXPECT_GT(CountDrawnPixels(image, icon, icon->rect(), {window_colour}), 30);
      }
      for (const auto& [name, text] : sliders)
      {
        SCOPED_TRACE(name);
        QSlider* slider = dialog->findChild<QSlider*>(QString::fromLatin1(name));
        // The value label is found through the slider's name: "blockSize" leads to
        // "blockSizeLabel".
        QLabel* label = dialog->findChild<QLabel*>(QString::fromLatin1(name) + QStringLiteral("Label"));
        EXPECT_NE(slider, nullptr);
        EXPECT_NE(label, nullptr);
        if (!slider || !label)
          continue;
        EXPECT_GT(CountDrawnPixels(image, slider, slider->rect(), {window_colour}), 40);
        EXPECT_EQ(label->text(), text);
        EXPECT_GT(CountDrawnPixels(image, label, label->rect(), {window_colour}), 5);
      }
      dialog->accept();
    }});
    button->click();
    ASSERT_TRUE(WaitFor([&]() { return script.Done(); }));
    EXPECT_EQ(script.Extra(), 0);
  }

  FakeAudioEnumeration m_audio;
};

TEST_F(AudioDialogsOnX11, ExpansionDialogDrawsItsHeaderSlidersAndValues)
{
  // Stored before the window is built: while expansion is disabled the page disables this button,
  // and CheckDialog would stop at its isEnabled() assertion.
  m_base->SetStringValue("Audio", "ExpansionMode", "Surround51");
  CheckDialog("expansionSettings",
              {{"blockSize", "2048"},
               {"circularWrap", "90"},
               {"shift", "0"},
               {"depth", "1"},
               {"focus", "0"},
               {"centerImage", "1"},
               {"frontSeparation", "1"},
               {"rearSeparation", "1"},
               {"lowCutoff", "40"},
               {"highCutoff", "90"}});
}

TEST_F(AudioDialogsOnX11, StretchDialogDrawsItsHeaderSlidersAndValues)
{
  // Nothing is stored first: the default stretch mode already enables the button, and the texts
  // are the defaults.
  CheckDialog("stretchSettings", {{"sequenceLength", "30"}, {"seekWindowSize", "20"}, {"overlap", "10"}});
}

} // namespace
