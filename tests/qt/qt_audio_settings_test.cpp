// The audio page and its two tuning dialogs, in the global window and in game windows, over a
// temp base file with chosen drivers and devices (no audio device exists here).
#include "qt_audio_enumeration.h"
#include "qt_host_commit.h"
#include "qt_modal_script.h"
#include "qt_settings_window_fixture.h"
#include "qt_test_support.h"

#include "qt/audiosettingswidget.h"
#include "qt/qtemuthread.h"
#include "qt/qthost.h"

#include "core/settings.h"
#include "core/system.h"

#include "support/log_recorder.h"

#include "common/error.h"

#include <QtGui/QIcon>
#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSlider>
#include <QtWidgets/QToolButton>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// Returns the texts in list order, so one comparison covers order, count and unexpected extra
// entries, not just the presence of an item.
QStringList Items(const QComboBox* box)
{
  QStringList items;
  for (int i = 0; i < box->count(); i++)
    items.push_back(box->itemText(i));
  return items;
}

// Finds the button by its standard role, so the tests don't depend on its caption. The result is
// null when the dialog has no "buttonBox" or the box holds no such button.
QPushButton* DialogButton(QDialog* dialog, QDialogButtonBox::StandardButton which)
{
  QDialogButtonBox* box = Child<QDialogButtonBox>(dialog, "buttonBox");
  return box ? box->button(which) : nullptr;
}

// Reads the text shown beside a slider, found by name: "shift" leads to "shiftLabel". For scaled
// sliders this differs from the slider's position, for example position 25 shows "0.25".
QString Label(QDialog* dialog, const char* slider)
{
  return Child<QLabel>(dialog, (std::string(slider) + "Label").c_str())->text();
}

// The order matters: EXPANSION_KEYS and the lists of expected values in the tests below follow it
// entry by entry, so an entry added or moved here has to be added or moved there too.
constexpr const char* EXPANSION_SLIDERS[] = {"blockSize",      "circularWrap",    "shift",          "depth",
                                             "focus",          "centerImage",     "frontSeparation", "rearSeparation",
                                             "lowCutoff",      "highCutoff"};
constexpr const char* EXPANSION_KEYS[] = {"ExpandBlockSize",      "ExpandCircularWrap",   "ExpandShift",
                                          "ExpandDepth",          "ExpandFocus",          "ExpandCenterImage",
                                          "ExpandFrontSeparation", "ExpandRearSeparation", "ExpandLowCutoff",
                                          "ExpandHighCutoff"};
// Covers the dialog's three sliders and its two check boxes, so that the game restore test can
// prove each of the keys removed.
constexpr const char* STRETCH_KEYS[] = {"StretchSequenceLengthMS", "StretchSeekWindowMS", "StretchOverlapMS",
                                        "StretchUseQuickSeek", "StretchUseAAFilter"};

// The ten shown values in the order of EXPANSION_SLIDERS, so a whole dialog is compared with one
// list and a failure shows which position differs.
QStringList ExpansionLabels(QDialog* dialog)
{
  QStringList labels;
  for (const char* slider : EXPANSION_SLIDERS)
    labels.push_back(Label(dialog, slider));
  return labels;
}

// Tests store values, build a window over them, then drive the widgets and read back both widgets
// and settings. Audio() reads the base settings and GameAudio() the game's own file, which lets a
// test tell in which of the two a change landed.
class AudioPage : public SettingsWindowFixture
{
protected:
  void SetUp() override
  {
    SettingsWindowFixture::SetUp();
    QIcon::setThemeName(QStringLiteral("black"));
    // The drivers have different device lists, which shows for which driver a list was built: only
    // "alsa" has "HW", and "pulse" has nothing beside its default entry.
    m_audio.SetDrivers({{"", "Default"}, {"pulse", "pulse"}, {"alsa", "alsa"}});
    // A device entry holds the name that is stored, the name that is shown and the minimum latency
    // in frames: choosing "Speakers" stores "dev1" and counts 882 frames.
    m_audio.SetDevices("", {{"", "Default", 441}, {"dev1", "Speakers", 882}});
    m_audio.SetDevices("pulse", {{"", "Default", 441}});
    m_audio.SetDevices("alsa", {{"", "Default", 1024}, {"hw0", "HW", 256}});
  }

  // Uses EXPECT because an ASSERT cannot return from a function with a result; a missing page is
  // recorded as a failure and null is returned.
  static AudioSettingsWidget* Page(const SettingsWindow* window)
  {
    AudioSettingsWidget* page = window->findChild<AudioSettingsWidget*>();
    EXPECT_NE(page, nullptr);
    return page;
  }

  static QString Summary(const QWidget* page) { return Child<QLabel>(page, "bufferingLabel")->text(); }

  static std::unique_ptr<SettingsWindow> Global() { return std::make_unique<SettingsWindow>(); }

  // Called before the window is built, because the page takes its values from the settings while
  // it is constructed.
  void SetAudio(const char* key, const char* value) { m_base->SetStringValue("Audio", key, value); }
  std::optional<std::string> Audio(const char* key) const { return BaseValue("Audio", key); }
  // Two results need telling apart: nullopt means the game has no such key and follows the base
  // settings, while an empty string is a value of its own, such as the default device chosen for
  // this game.
  std::optional<std::string> GameAudio(const char* set_name, const char* key) const
  {
    return FileValue(GameFile(set_name), "Audio", key);
  }

  // As a member it installs its enumeration functions while the fixture is constructed, before a
  // test body builds a page, and takes them out again when the fixture is destroyed.
  FakeAudioEnumeration m_audio;
};

// ---- Latency summary ----

TEST_F(AudioPage, LatencySummaryFollowsTheStoredValues)
{
  // The parts are whole milliseconds at 44100 Hz, cut rather than rounded: 2048 frames are 46.4 ms
  // and show as 46. A block size of 1000 counts as 1024 frames, 23 ms, where 1000 itself would
  // give 22. The total adds the cut parts: 10 + 46 + 10 = 66.
  struct Case
  {
    std::vector<std::pair<const char*, const char*>> stored;
    const char* summary;
    const char* output_label;
  };
  // Device latency 441 frames: 448 after alignment, 10 ms.
  const Case cases[] = {
    {{}, "Configured Latency: 20 ms (10 ms buffer + 10 ms output)", "Automatic"},
    {{{"ExpansionMode", "Surround51"}}, "Configured Latency: 66 ms (10 ms buffer + 46 ms expand + 10 ms output)",
     "Automatic"},
    {{{"ExpansionMode", "StereoLFE"}, {"ExpandBlockSize", "1000"}},
     "Configured Latency: 43 ms (10 ms buffer + 23 ms expand + 10 ms output)", "Automatic"},
    {{{"ExpansionMode", "StereoLFE"}, {"ExpandBlockSize", "0"}},
     "Configured Latency: 21 ms (10 ms buffer + 1 ms expand + 10 ms output)", "Automatic"},
    {{{"StretchMode", "None"}, {"BufferMS", "60"}}, "Maximum Latency: 80 ms (60 ms buffer + 20 ms output)", "20 ms"},
    {{{"StretchMode", "Resample"}, {"OutputLatencyMinimal", "true"}},
     "Maximum Latency: 60 ms (50 ms buffer + 10 ms output)", "N/A"},
    {{{"Backend", "Null"}}, "Configured Latency: 10 ms (minimum output latency unknown)", "Automatic"},
    {{{"Backend", "SDL"}, {"ExpansionMode", "Surround71"}},
     "Configured Latency: 56 ms (46 ms expand, minimum output latency unknown)", "Automatic"},
    // Names that parse to nothing: Cubeb, low latency, no expansion.
    {{{"Backend", "Bogus"}, {"StretchMode", "Bogus"}, {"ExpansionMode", "Bogus"}},
     "Configured Latency: 20 ms (10 ms buffer + 10 ms output)", "Automatic"},
    // A hand-edited block size near 2^32 counts as 2^32 frames: 97391548 ms, no hang.
    {{{"ExpansionMode", "Surround51"}, {"ExpandBlockSize", "4000000000"}},
     "Configured Latency: 97391568 ms (10 ms buffer + 97391548 ms expand + 10 ms output)", "Automatic"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.summary);
    // Without this the keys of one case would carry over into the next, which lists just the
    // values that differ from the defaults.
    m_base->Clear();
    for (const auto& [key, value] : c.stored)
      SetAudio(key, value);
    // Each case gets a new window, so what is checked is the summary computed at construction,
    // without a widget having been touched.
    const std::unique_ptr<SettingsWindow> window = Global();
    AudioSettingsWidget* page = Page(window.get());
    EXPECT_EQ(Summary(page), c.summary);
    EXPECT_EQ(Child<QLabel>(page, "outputLatencyLabel")->text(), c.output_label);
    // The low-latency buffer has its own setting, which no case stores, so its label stays at the
    // default even where the summary is built from the 50 or 60 ms buffer.
    EXPECT_EQ(Child<QLabel>(page, "lowLatencyBufferMSLabel")->text(), "10 ms");
  }
}

// ---- Enabling rules ----

TEST_F(AudioPage, RulesFollowTheEffectiveModes)
{
  struct Case
  {
    AudioBackend backend;
    AudioStretchMode stretch;
    bool minimal;
    AudioExpansionMode expansion;
    // What the cases spell out: stretch settings need a mode other than None; the low-latency
    // buffer needs LowLatency; the output latency needs a mode other than LowLatency and minimal
    // off; minimal needs a mode other than LowLatency; expansion settings need a mode other than
    // Disabled.
    bool stretch_settings, low_latency_buffer, output_latency, output_minimal, expansion_settings;
  };
  const Case cases[] = {
    {AudioBackend::Cubeb, AudioStretchMode::LowLatency, false, AudioExpansionMode::Disabled, true, true, false, false,
     false},
    {AudioBackend::Cubeb, AudioStretchMode::None, false, AudioExpansionMode::Surround51, false, false, true, true,
     true},
    {AudioBackend::Cubeb, AudioStretchMode::None, true, AudioExpansionMode::Disabled, false, false, false, true,
     false},
    {AudioBackend::SDL, AudioStretchMode::Resample, true, AudioExpansionMode::StereoLFE, true, false, false, true,
     true},
    {AudioBackend::Null, AudioStretchMode::TimeStretch, false, AudioExpansionMode::Disabled, true, false, true, true,
     false},
    // Minimal is ignored in low-latency mode.
    {AudioBackend::Cubeb, AudioStretchMode::LowLatency, true, AudioExpansionMode::Quadraphonic, true, true, false,
     false, true},
  };
  m_base->SetStringValue("Audio", "WasapiRawOutput", "true");
  // One window goes through all the cases, so each starts from the state the previous one left,
  // and the rules have to enable widgets again as well as disable them.
  const std::unique_ptr<SettingsWindow> window = Global();
  AudioSettingsWidget* page = Page(window.get());
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.backend) << "/" << static_cast<int>(c.stretch) << "/"
                                    << c.minimal << "/" << static_cast<int>(c.expansion));
    // The enum value serves as list index. That holds in the global window, whose lists follow the
    // enum's order; a game window puts "Use Global Setting" in front and shifts each entry by one.
    Child<QComboBox>(page, "audioBackend")->setCurrentIndex(static_cast<int>(c.backend));
    Child<QComboBox>(page, "stretchMode")->setCurrentIndex(static_cast<int>(c.stretch));
    Child<QCheckBox>(page, "outputLatencyMinimal")->setChecked(c.minimal);
    Child<QComboBox>(page, "expansionMode")->setCurrentIndex(static_cast<int>(c.expansion));
    // Selecting the index a list already has emits no change, so nothing is stored for it. In the
    // first case the keys are therefore still absent, and value_or supplies the default that
    // absence stands for.
    EXPECT_EQ(Audio("Backend").value_or("Cubeb"), AudioStream::GetBackendName(c.backend));
    EXPECT_EQ(Audio("StretchMode").value_or("LowLatency"), AudioStream::GetStretchModeName(c.stretch));
    EXPECT_EQ(Audio("ExpansionMode").value_or("Disabled"), AudioStream::GetExpansionModeName(c.expansion));
    EXPECT_EQ(Child<QToolButton>(page, "stretchSettings")->isEnabled(), c.stretch_settings);
    EXPECT_EQ(Child<QSlider>(page, "lowLatencyBufferMS")->isEnabled(), c.low_latency_buffer);
    EXPECT_EQ(Child<QSlider>(page, "outputLatencyMS")->isEnabled(), c.output_latency);
    EXPECT_EQ(Child<QCheckBox>(page, "outputLatencyMinimal")->isEnabled(), c.output_minimal);
    EXPECT_EQ(Child<QToolButton>(page, "expansionSettings")->isEnabled(), c.expansion_settings);
    EXPECT_TRUE(Child<QSlider>(page, "bufferMS")->isEnabled());
    // Raw output is a WASAPI path, which cubeb does not have here: not offered, and the stored value stays.
    EXPECT_EQ(page->findChild<QCheckBox*>("wasapiRawOutput"), nullptr);
    EXPECT_EQ(Audio("WasapiRawOutput"), std::optional<std::string>("true"));
  }

  // Moving a slider refreshes the summary with the value just stored.
  Child<QComboBox>(page, "stretchMode")->setCurrentIndex(static_cast<int>(AudioStretchMode::None));
  // Minimal has to be off for the output slider to count, and expansion off for the sum to have
  // two parts only: 100 + 30 = 130.
  Child<QCheckBox>(page, "outputLatencyMinimal")->setChecked(false);
  Child<QComboBox>(page, "expansionMode")->setCurrentIndex(0);
  Child<QSlider>(page, "bufferMS")->setValue(100);
  Child<QSlider>(page, "outputLatencyMS")->setValue(30);
  EXPECT_EQ(Summary(page), "Maximum Latency: 130 ms (100 ms buffer + 30 ms output)");
  EXPECT_EQ(Child<QLabel>(page, "bufferMSLabel")->text(), "100 ms");
  EXPECT_EQ(Audio("WasapiRawOutput"), "true");
}

// ---- Driver and device lists ----

TEST_F(AudioPage, NullAndSDLListOneDisabledDefault)
{
  // Starting on Null makes the first pass check the lists as the page built them, since selecting
  // Null again changes nothing; the SDL pass then checks them after a rebuild.
  SetAudio("Backend", "Null");
  const std::unique_ptr<SettingsWindow> window = Global();
  AudioSettingsWidget* page = Page(window.get());
  QComboBox* driver = Child<QComboBox>(page, "driver");
  QComboBox* device = Child<QComboBox>(page, "outputDevice");
  for (const AudioBackend backend : {AudioBackend::Null, AudioBackend::SDL})
  {
    SCOPED_TRACE(AudioStream::GetBackendName(backend));
    Child<QComboBox>(page, "audioBackend")->setCurrentIndex(static_cast<int>(backend));
    EXPECT_EQ(Items(driver), QStringList{"Default"});
    EXPECT_EQ(Items(device), QStringList{"Default"});
    EXPECT_FALSE(driver->isEnabled());
    EXPECT_FALSE(device->isEnabled());
  }
  // Going back to Cubeb shows that the disabled state and the single entry are undone, not just
  // set.
  Child<QComboBox>(page, "audioBackend")->setCurrentIndex(static_cast<int>(AudioBackend::Cubeb));
  EXPECT_EQ(Items(driver), (QStringList{"Default", "pulse", "alsa"}));
  EXPECT_EQ(Items(device), (QStringList{"Default", "Speakers"}));
  EXPECT_TRUE(driver->isEnabled());
  EXPECT_TRUE(device->isEnabled());
}

TEST_F(AudioPage, StoredDeviceMissingFromTheListStaysSelected)
{
  SetAudio("OutputDevice", "dev9");
  const std::unique_ptr<SettingsWindow> window = Global();
  AudioSettingsWidget* page = Page(window.get());
  QComboBox* device = Child<QComboBox>(page, "outputDevice");
  // A stored name that the enumeration does not know gets an entry of its own at the end, so the
  // list shows what is stored instead of falling back to "Default".
  EXPECT_EQ(Items(device), (QStringList{"Default", "Speakers", "Unknown Device \"dev9\""}));
  EXPECT_EQ(device->currentIndex(), 2);
  // No latency is known for this device, so the sum holds the 10 ms buffer alone and the text says
  // that the output part is missing.
  EXPECT_EQ(Summary(page), "Configured Latency: 10 ms (minimum output latency unknown)");

  // 882 frames: 896 after alignment, 20 ms.
  device->setCurrentIndex(1);
  EXPECT_EQ(Audio("OutputDevice"), "dev1");
  EXPECT_EQ(Summary(page), "Configured Latency: 30 ms (10 ms buffer + 20 ms output)");
  device->setCurrentIndex(2);
  // The added entry carries the plain device name: choosing it again stores "dev9", not the text
  // shown in the list.
  EXPECT_EQ(Audio("OutputDevice"), "dev9");
  EXPECT_EQ(Summary(page), "Configured Latency: 10 ms (minimum output latency unknown)");
}

TEST_F(AudioPage, DriverAndBackendChangesRebuildTheirLists)
{
  SetAudio("Driver", "alsa");
  SetAudio("OutputDevice", "hw0");
  const std::unique_ptr<SettingsWindow> window = Global();
  AudioSettingsWidget* page = Page(window.get());
  QComboBox* backend = Child<QComboBox>(page, "audioBackend");
  QComboBox* driver = Child<QComboBox>(page, "driver");
  QComboBox* device = Child<QComboBox>(page, "outputDevice");
  EXPECT_EQ(driver->currentText(), "alsa");
  EXPECT_EQ(device->currentText(), "HW");
  // 256 frames: 5 ms.
  EXPECT_EQ(Summary(page), "Configured Latency: 15 ms (10 ms buffer + 5 ms output)");

  // The driver: only the device list, for the new driver, which finds no device beside its default:
  // the list says so and the stored device stays.
  m_audio.ClearCalls();
  // Index 1 is "pulse", as SetUp orders the drivers.
  driver->setCurrentIndex(1);
  EXPECT_EQ(Audio("Driver"), "pulse");
  EXPECT_EQ(m_audio.DriverCalls(), 0);
  EXPECT_EQ(m_audio.DeviceCalls(), std::vector<std::string>{"pulse"});
  EXPECT_EQ(Items(device), QStringList{"No output devices found"});
  EXPECT_FALSE(device->isEnabled());
  EXPECT_EQ(Audio("OutputDevice"), "hw0");
  driver->setCurrentIndex(2);
  // Because "hw0" stayed stored while "pulse" was chosen, returning to "alsa" finds it in the list
  // and selects it again without a new choice.
  EXPECT_EQ(device->currentText(), "HW");

  // The back end: both lists. Clearing bound lists writes nothing.
  m_audio.ClearCalls();
  const u32 commits = QtTestSupport::GetBaseSettingCommitCount();
  backend->setCurrentIndex(static_cast<int>(AudioBackend::SDL));
  // The single commit is the one for Backend. A second would mean that emptying or refilling the
  // driver or device list had been taken for a choice by the user.
  EXPECT_EQ(QtTestSupport::GetBaseSettingCommitCount(), commits + 1);
  EXPECT_EQ(m_audio.DriverCalls(), 1);
  EXPECT_EQ(Items(driver), QStringList{"Default"});
  // The SDL list offers just "Default", yet the stored driver and device are kept, which is what
  // lets the switch back to Cubeb restore both selections.
  EXPECT_EQ(Audio("Driver"), "alsa");
  EXPECT_EQ(Audio("OutputDevice"), "hw0");
  backend->setCurrentIndex(static_cast<int>(AudioBackend::Cubeb));
  EXPECT_EQ(m_audio.DriverCalls(), 2);
  // One device listing for each of the two back end changes, both asked with the stored driver,
  // even the one for SDL.
  EXPECT_EQ(m_audio.DeviceCalls(), (std::vector<std::string>{"alsa", "alsa"}));
  EXPECT_EQ(driver->currentText(), "alsa");
  EXPECT_EQ(device->currentText(), "HW");
  EXPECT_EQ(Audio("Driver"), "alsa");
  EXPECT_EQ(Audio("OutputDevice"), "hw0");

  // Each list keeps one binding after the rebuilds: a change stores once.
  driver->setCurrentIndex(0);
  // The default driver's name is empty, and in the base settings choosing it removes the key.
  EXPECT_EQ(Audio("Driver"), std::nullopt);
  // The three commits are the change to SDL, the change to Cubeb and this driver change. A binding
  // left over from a rebuild would add another.
  EXPECT_EQ(QtTestSupport::GetBaseSettingCommitCount(), commits + 3);
}

TEST_F(AudioPage, GameWindowUseGlobalDeviceCarriesNoLatency)
{
  SetAudio("OutputDevice", "dev1");
  SettingsWindow* window = OpenGame("unknowngame");
  ASSERT_NE(window, nullptr);
  AudioSettingsWidget* page = Page(window);
  QComboBox* device = Child<QComboBox>(page, "outputDevice");
  // The entry in front names the inherited device by its shown name, "Speakers" for "dev1", and
  // moves the others down by one: index 1 is now "Default".
  EXPECT_EQ(Items(device), (QStringList{"Use Global Setting [Speakers]", "Default", "Speakers"}));
  EXPECT_EQ(device->currentIndex(), 0);
  EXPECT_EQ(Summary(page), "Configured Latency: 30 ms (10 ms buffer + 20 ms output)");
  EXPECT_TRUE(Child<QGroupBox>(page, "groupBox")->isVisibleTo(page));

  device->setCurrentIndex(1);
  // In a game's file the default device is stored as an empty string, since a missing key would
  // mean following the base settings and thus "dev1".
  EXPECT_EQ(GameAudio("unknowngame", "OutputDevice"), "");
  EXPECT_EQ(Summary(page), "Configured Latency: 20 ms (10 ms buffer + 10 ms output)");
  device->setCurrentIndex(0);
  // Choosing the entry in front removes the key instead of copying the base value, so later
  // changes of the base setting still reach the game.
  EXPECT_EQ(GameAudio("unknowngame", "OutputDevice"), std::nullopt);
  EXPECT_EQ(Summary(page), "Configured Latency: 10 ms (minimum output latency unknown)");
  EXPECT_EQ(Audio("OutputDevice"), "dev1");
}

// ---- Volumes ----

TEST_F(AudioPage, GlobalVolumeStoresAndCommitsAtOnce)
{
  const std::unique_ptr<SettingsWindow> window = Global();
  AudioSettingsWidget* page = Page(window.get());
  QSlider* volume = Child<QSlider>(page, "volume");
  QSlider* fast_forward = Child<QSlider>(page, "fastForwardVolume");

  // At 100 already: nothing to store.
  const u32 commits = QtTestSupport::GetBaseSettingCommitCount();
  Child<QToolButton>(page, "resetVolume")->click();
  EXPECT_EQ(QtTestSupport::GetBaseSettingCommitCount(), commits);
  EXPECT_EQ(Audio("OutputVolume"), std::nullopt);

  volume->setValue(150);
  EXPECT_EQ(Audio("OutputVolume"), "150");
  EXPECT_EQ(QtTestSupport::GetBaseSettingCommitCount(), commits + 1);
  EXPECT_EQ(Child<QLabel>(page, "volumeLabel")->text(), "150%");
  fast_forward->setValue(40);
  EXPECT_EQ(Audio("FastForwardVolume"), "40");
  EXPECT_EQ(Child<QLabel>(page, "fastForwardVolumeLabel")->text(), "40%");
  Child<QCheckBox>(page, "muted")->setChecked(true);
  EXPECT_EQ(Audio("OutputMuted"), "true");
  // One commit for each of the three changes since the count was taken: volume, fast forward
  // volume and mute.
  EXPECT_EQ(QtTestSupport::GetBaseSettingCommitCount(), commits + 3);

  Child<QToolButton>(page, "resetFastForwardVolume")->click();
  // In the global window a reset stores the default as a value; in a game window, as tested
  // further down, it removes the key.
  EXPECT_EQ(Audio("FastForwardVolume"), "100");
  EXPECT_EQ(Child<QLabel>(page, "fastForwardVolumeLabel")->text(), "100%");
  // Each reset button acts on its own slider: the volume set earlier is still 150.
  EXPECT_EQ(Child<QSlider>(page, "volume")->value(), 150);

  // The gain trim is bound like any other slider; its reset stores 0.
  QSlider* gain = Child<QSlider>(page, "arcadeCabinetGain");
  gain->setValue(-6);
  EXPECT_EQ(Child<QLabel>(page, "arcadeCabinetGainLabel")->text(), "-6 dB");
  Child<QToolButton>(page, "resetArcadeCabinetGain")->click();
  EXPECT_EQ(Audio("ArcadeGainAdjustmentDB"), "0");
}

// One emulation thread per process: its whole life is in this test.
TEST_F(AudioPage, GlobalVolumeReachesTheRunningEmulation)
{
  // The meta types are registered and the process startup is done before the thread starts. The
  // window lives in the inner scope, so it is gone before the thread is stopped and the process
  // shut down.
  QtHost::RegisterMetaTypes();
  Error error;
  ASSERT_TRUE(System::ProcessStartup(&error)) << error.GetDescription();
  EmuThread::start(false);
  {
    const std::unique_ptr<SettingsWindow> window = Global();
    AudioSettingsWidget* page = Page(window.get());
    Child<QSlider>(page, "volume")->setValue(70);
    Child<QSlider>(page, "fastForwardVolume")->setValue(130);
    Child<QCheckBox>(page, "muted")->setChecked(true);
    // A blocking request orders the check after the queued ones.
    g_emu_thread->setSystemPaused(true, true);
    // The page only wrote settings and asked the thread to apply them; these are the values in
    // effect in the emulation, so the checks cover the way from slider to running system and not
    // just the stored text.
    EXPECT_EQ(g_settings.audio_output_volume, 70u);
    EXPECT_EQ(g_settings.audio_fast_forward_volume, 130u);
    EXPECT_TRUE(g_settings.audio_output_muted);
  }
  EmuThread::stop();
  System::ProcessShutdown();
}

TEST_F(AudioPage, GameResetVolumeShowsTheInheritedValue)
{
  SetAudio("OutputVolume", "80");
  ASSERT_TRUE(FileSystem::WriteStringToFile(GameFile("unknowngame").c_str(),
                                            "[Audio]\nOutputVolume = 120\nFastForwardVolume = 50\n", nullptr));
  // The base file is written out first, so that the text read next is a real baseline for showing
  // that the game window leaves the file alone.
  ASSERT_TRUE(m_base->Save());
  const std::string base_text = *FileSystem::ReadFileToString(BasePath().c_str(), nullptr);
  SettingsWindow* window = OpenGame("unknowngame");
  ASSERT_NE(window, nullptr);
  AudioSettingsWidget* page = Page(window);
  QLabel* label = Child<QLabel>(page, "volumeLabel");
  EXPECT_EQ(label->text(), "120%");
  // Bold marks a value that the game sets itself; once the key is removed the label returns to
  // normal weight.
  EXPECT_EQ(label->font().weight(), QFont::Bold);

  const u32 commits = QtTestSupport::GetBaseSettingCommitCount();
  // The reset drops the game's 120 instead of storing 100, so the slider moves to 80, the value in
  // the base settings, and not to the built-in default.
  Child<QToolButton>(page, "resetVolume")->click();
  EXPECT_EQ(GameAudio("unknowngame", "OutputVolume"), std::nullopt);
  EXPECT_EQ(GameAudio("unknowngame", "FastForwardVolume"), "50");
  EXPECT_EQ(Child<QSlider>(page, "volume")->value(), 80);
  EXPECT_EQ(label->text(), "80%");
  EXPECT_EQ(label->font().weight(), QFont::Normal);
  // The slider moved from 120 to 80 without a commit to the base settings, so the inherited value
  // is shown but not written back anywhere.
  EXPECT_EQ(QtTestSupport::GetBaseSettingCommitCount(), commits);
  EXPECT_EQ(Audio("OutputVolume"), "80");
  EXPECT_EQ(FileSystem::ReadFileToString(BasePath().c_str(), nullptr), base_text);

  Child<QToolButton>(page, "resetFastForwardVolume")->click();
  // The base settings hold no fast forward volume, so here the inherited value is the default of
  // 100.
  EXPECT_EQ(Child<QLabel>(page, "fastForwardVolumeLabel")->text(), "100%");
  // That was the last key the game had, and its file is deleted instead of being left behind
  // empty.
  EXPECT_FALSE(FileSystem::FileExists(GameFile("unknowngame").c_str()));
}

TEST_F(AudioPage, DatabaseGameWindowShowsOnlyGameAudio)
{
  SetAudio("Driver", "alsa");
  SettingsWindow* window = OpenGame("plaingame");
  ASSERT_NE(window, nullptr);
  AudioSettingsWidget* page = Page(window);
  // isVisibleTo() asks whether the group would show along with the page, so the answer does not
  // depend on the window being on screen.
  EXPECT_FALSE(Child<QGroupBox>(page, "groupBox")->isVisibleTo(page));
  EXPECT_TRUE(Child<QGroupBox>(page, "groupBox_2")->isVisibleTo(page));
  EXPECT_EQ(Child<QGroupBox>(page, "groupBox_2")->title(), "Game Audio");

  // The hidden group is still filled and bound.
  QComboBox* driver = Child<QComboBox>(page, "driver");
  EXPECT_EQ(Items(driver), (QStringList{"Use Global Setting [alsa]", "Default", "pulse", "alsa"}));
  EXPECT_EQ(Child<QComboBox>(page, "audioBackend")->itemText(0), "Use Global Setting [Cubeb]");
  // With the global entry at 0 and "Default" at 1, index 2 is "pulse".
  driver->setCurrentIndex(2);
  EXPECT_EQ(GameAudio("plaingame", "Driver"), "pulse");
  Child<QSlider>(page, "volume")->setValue(90);
  EXPECT_EQ(GameAudio("plaingame", "OutputVolume"), "90");
  EXPECT_EQ(Audio("OutputVolume"), std::nullopt);
}

// ---- The real enumeration ----

// Cubeb's own lists: its default driver, and its devices, or on a machine without one (as here,
// without a sound server) the note that none was found, which is logged at Info, not as an error.
using AudioPageRealEnumeration = SettingsWindowFixture;

// Built on SettingsWindowFixture directly, without a FakeAudioEnumeration, so the page asks the
// audio layer itself. The expectations have to hold on machines with and without audio devices.
TEST_F(AudioPageRealEnumeration, BuildsWithCubebsOwnLists)
{
  // Created before the window, because the lists are filled, and possible errors logged, while the
  // page is constructed.
  TestSupport::LogRecorder log;
  SettingsWindow window;
  AudioSettingsWidget* page = window.findChild<AudioSettingsWidget*>();
  ASSERT_NE(page, nullptr);
  QComboBox* driver = Child<QComboBox>(page, "driver");
  QComboBox* device = Child<QComboBox>(page, "outputDevice");
  ASSERT_GE(driver->count(), 1);
  EXPECT_EQ(driver->itemText(0), "Default");
  EXPECT_TRUE(driver->isEnabled());
  // Makes a listing of its own to learn what this machine has. A list of one holds just the
  // default entry, which the page presents as no device found.
  const bool none_found = AudioStream::GetOutputDevices(AudioBackend::Cubeb, "", 44100).size() == 1;
  ASSERT_GE(device->count(), 1);
  EXPECT_EQ(device->itemText(0), none_found ? "No output devices found" : "Default");
  EXPECT_EQ(device->isEnabled(), !none_found);
  for (const TestSupport::LogRecorder::Entry& entry : log.Entries())
    EXPECT_NE(entry.level, LOGLEVEL::Error) << entry.message;
  // Only the start of the text is fixed: the output part depends on the device the machine has, if
  // any.
  EXPECT_TRUE(Child<QLabel>(page, "bufferingLabel")->text().startsWith("Configured Latency: "));

  Child<QComboBox>(page, "stretchMode")->setCurrentIndex(static_cast<int>(AudioStretchMode::None));
  // Without stretching the output part is the configured 20 ms instead of the device's minimum, so
  // the full text, 50 + 20 = 70, is the same on each machine.
  EXPECT_EQ(Child<QLabel>(page, "bufferingLabel")->text(), "Maximum Latency: 70 ms (50 ms buffer + 20 ms output)");
  Child<QComboBox>(page, "audioBackend")->setCurrentIndex(static_cast<int>(AudioBackend::Null));
  EXPECT_EQ(Items(driver), QStringList{"Default"});
  EXPECT_FALSE(driver->isEnabled());
}

// ---- Expansion dialog ----

TEST_F(AudioPage, ExpansionDialogShowsStoredValuesAndRestoresGlobalDefaults)
{
  // The mode has to be set, as the button stays disabled without expansion.
  SetAudio("ExpansionMode", "Surround51");
  SetAudio("ExpandShift", "0.257");
  SetAudio("ExpandCircularWrap", "90.7");
  SetAudio("ExpandDepth", "2.5");
  const std::unique_ptr<SettingsWindow> window = Global();
  AudioSettingsWidget* page = Page(window.get());
  QToolButton* button = Child<QToolButton>(page, "expansionSettings");
  ASSERT_TRUE(button->isEnabled());

  ModalScript script({
    [&](QDialog* dialog) {
      EXPECT_EQ(dialog->objectName(), "AudioExpansionSettingsDialog");
      EXPECT_EQ(dialog->windowTitle(), "Audio Expansion Settings");
      EXPECT_EQ(dialog->parentWidget(), window.get());
      // The slider moves in hundredths and the stored value is cut to them: 0.257 becomes position
      // 25, where rounding would give 26. The whole-number slider below cuts 90.7 to 90 in the
      // same way.
      EXPECT_EQ(Child<QSlider>(dialog, "shift")->value(), 25);
      EXPECT_EQ(Label(dialog, "shift"), "0.25");
      EXPECT_EQ(Child<QSlider>(dialog, "circularWrap")->value(), 90);
      EXPECT_TRUE(Child<QSlider>(dialog, "circularWrap")->isEnabled());
      EXPECT_EQ(Label(dialog, "depth"), "2.5");
      EXPECT_FALSE(Child<QLabel>(dialog, "icon")->pixmap().isNull());
      Child<QSlider>(dialog, "blockSize")->setValue(1000);
      // Read while the dialog is still open: a value is stored as the slider moves and does not
      // wait for the dialog to close.
      EXPECT_EQ(Audio("ExpandBlockSize"), "1000");
      EXPECT_EQ(Label(dialog, "blockSize"), "1000");
      // The step ends with the restore; the values that follow from it are read in the next step,
      // from the dialog which that step receives.
      DialogButton(dialog, QDialogButtonBox::RestoreDefaults)->click();
    },
    [&](QDialog* dialog) {
      EXPECT_EQ(ExpansionLabels(dialog),
                (QStringList{"2048", "90", "0", "1", "0", "1", "1", "1", "40", "90"}));
      DialogButton(dialog, QDialogButtonBox::Close)->click();
    },
  });
  button->click();
  ASSERT_TRUE(WaitFor([&]() { return script.Done(); }));
  EXPECT_EQ(script.Extra(), 0);
  // In the order of EXPANSION_KEYS, with which the loop pairs them by index.
  const char* defaults[] = {"2048", "90", "0", "1", "0", "1", "1", "1", "40", "90"};
  for (size_t i = 0; i < std::size(EXPANSION_KEYS); i++)
  {
    const std::optional<std::string> stored = Audio(EXPANSION_KEYS[i]);
    // A global restore writes the defaults as values; the keys have to be present afterwards, not
    // removed.
    ASSERT_TRUE(stored.has_value()) << EXPANSION_KEYS[i];
    // Compared as numbers, so that "1" and "1.000000" both count as the same stored default.
    EXPECT_EQ(std::stof(*stored), std::stof(defaults[i])) << EXPANSION_KEYS[i];
  }
  EXPECT_EQ(Summary(page), "Configured Latency: 66 ms (10 ms buffer + 46 ms expand + 10 ms output)");
}

TEST_F(AudioPage, ExpansionDialogEveryCloseKeepsValuesAndRefreshesTheSummary)
{
  SetAudio("ExpansionMode", "Surround51");
  const std::unique_ptr<SettingsWindow> window = Global();
  AudioSettingsWidget* page = Page(window.get());
  struct Case
  {
    const char* how;
    int block_size;
    // The three ways out take different paths through the dialog, a button, a key and a window
    // close, yet none may discard the value or skip the summary's refresh.
    std::function<void(QDialog*)> close;
    const char* summary;
  };
  const Case cases[] = {
    {"Close", 1000, [](QDialog* d) { DialogButton(d, QDialogButtonBox::Close)->click(); },
     "Configured Latency: 43 ms (10 ms buffer + 23 ms expand + 10 ms output)"},
    {"Escape", 4096, [](QDialog* d) { QTest::keyClick(d, Qt::Key_Escape); },
     "Configured Latency: 112 ms (10 ms buffer + 92 ms expand + 10 ms output)"},
    {"title bar", 16, [](QDialog* d) { d->close(); },
     "Configured Latency: 21 ms (10 ms buffer + 1 ms expand + 10 ms output)"},
  };
  // All cases share one page, and each block size gives a different total, so a summary left over
  // from the previous case would be noticed. 4096 frames are 92.9 ms and show as 92; 16 frames are
  // less than a millisecond and show as 1.
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.how);
    ModalScript script({[&](QDialog* dialog) {
      Child<QSlider>(dialog, "blockSize")->setValue(c.block_size);
      c.close(dialog);
    }});
    Child<QToolButton>(page, "expansionSettings")->click();
    ASSERT_TRUE(WaitFor([&]() { return script.Done(); }));
    // Lets work that is still queued after the dialog has closed run before the summary is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(script.Extra(), 0);
    EXPECT_EQ(Audio("ExpandBlockSize"), std::to_string(c.block_size));
    EXPECT_EQ(Summary(page), c.summary);
  }
}

TEST_F(AudioPage, ExpansionDialogGameRestoreRemovesTheKeys)
{
  SetAudio("ExpansionMode", "Surround51");
  SetAudio("ExpandBlockSize", "4096");
  SetAudio("ExpandDepth", "2.5");
  std::string game_text = "[Audio]\n";
  // Each key gets a value that is neither the default nor the base value, so a key the restore
  // missed would still show "3". BufferMS is added below as a neighbour that must survive.
  for (const char* key : EXPANSION_KEYS)
    game_text += std::string(key) + " = 3\n";
  ASSERT_TRUE(FileSystem::WriteStringToFile(GameFile("unknowngame").c_str(), game_text + "BufferMS = 40\n", nullptr));
  SettingsWindow* window = OpenGame("unknowngame");
  ASSERT_NE(window, nullptr);
  AudioSettingsWidget* page = Page(window);

  ModalScript script({
    [&](QDialog* dialog) {
      EXPECT_EQ(dialog->parentWidget(), window);
      EXPECT_EQ(Label(dialog, "blockSize"), "3");
      EXPECT_EQ(Label(dialog, "depth"), "3");
      EXPECT_FALSE(Child<QSlider>(dialog, "circularWrap")->isEnabled());
      DialogButton(dialog, QDialogButtonBox::RestoreDefaults)->click();
    },
    [&](QDialog* dialog) {
      // With the game's keys gone the dialog shows what is inherited: 4096 and 2.5 from the base
      // settings, the defaults for the rest.
      EXPECT_EQ(ExpansionLabels(dialog),
                (QStringList{"4096", "90", "0", "2.5", "0", "1", "1", "1", "40", "90"}));
      EXPECT_FALSE(Child<QSlider>(dialog, "circularWrap")->isEnabled());
      // Leaving through reject() does not bring the keys back: the restore has already taken
      // effect, as the checks after the dialog show.
      dialog->reject();
    },
  });
  Child<QToolButton>(page, "expansionSettings")->click();
  ASSERT_TRUE(WaitFor([&]() { return script.Done(); }));
  EXPECT_EQ(script.Extra(), 0);
  for (const char* key : EXPANSION_KEYS)
  {
    EXPECT_EQ(GameAudio("unknowngame", key), std::nullopt) << key;
  }
  EXPECT_EQ(GameAudio("unknowngame", "BufferMS"), "40");
  // Restoring in a game window touches the game's keys only; the base value, which the summary now
  // uses, is unchanged.
  EXPECT_EQ(Audio("ExpandBlockSize"), "4096");
  // 4096 frames: 92 ms.
  EXPECT_EQ(Summary(page), "Configured Latency: 112 ms (10 ms buffer + 92 ms expand + 10 ms output)");
}

// ---- Stretch dialog ----

TEST_F(AudioPage, StretchDialogRestoresGlobalDefaults)
{
  SetAudio("StretchSeekWindowMS", "50");
  SetAudio("StretchSequenceLengthMS", "60");
  SetAudio("StretchUseQuickSeek", "true");
  const std::unique_ptr<SettingsWindow> window = Global();
  AudioSettingsWidget* page = Page(window.get());
  QToolButton* button = Child<QToolButton>(page, "stretchSettings");
  ASSERT_TRUE(button->isEnabled());

  // A value outside the key's range shows the default in use; it is stored as it is until the slider moves.
  {
    // This first script has a block of its own, so it is destroyed before the second one is set up
    // for the next click.
    ModalScript peek({[&](QDialog* dialog) {
    EXPECT_EQ(dialog->objectName(), "AudioStretchSettingsDialog");
    EXPECT_EQ(dialog->windowTitle(), "Audio Stretch Settings");
    EXPECT_EQ(Child<QSlider>(dialog, "seekWindowSize")->value(), 20);
    EXPECT_EQ(Label(dialog, "seekWindowSize"), "20");
    EXPECT_EQ(Label(dialog, "sequenceLength"), "60");
    EXPECT_TRUE(Child<QCheckBox>(dialog, "useQuickSeek")->isChecked());
    dialog->reject();
    }});
    button->click();
    ASSERT_TRUE(WaitFor([&]() { return peek.Done(); }));
  }
  // Showing 20 in place of the stored 50 is display only: opening and leaving the dialog stores
  // nothing.
  EXPECT_EQ(Audio("StretchSeekWindowMS"), "50");

  ModalScript script({
    [&](QDialog* dialog) { DialogButton(dialog, QDialogButtonBox::RestoreDefaults)->click(); },
    [&](QDialog* dialog) {
      EXPECT_EQ(Label(dialog, "sequenceLength"), "30");
      EXPECT_EQ(Label(dialog, "seekWindowSize"), "20");
      EXPECT_EQ(Label(dialog, "overlap"), "10");
      EXPECT_FALSE(Child<QCheckBox>(dialog, "useQuickSeek")->isChecked());
      EXPECT_FALSE(Child<QCheckBox>(dialog, "useAAFilter")->isChecked());
      DialogButton(dialog, QDialogButtonBox::Close)->click();
    },
  });
  button->click();
  ASSERT_TRUE(WaitFor([&]() { return script.Done(); }));
  EXPECT_EQ(script.Extra(), 0);
  // As in the expansion dialog, the global restore writes all defaults out, including
  // StretchOverlapMS, which had not been stored before.
  EXPECT_EQ(Audio("StretchSequenceLengthMS"), "30");
  EXPECT_EQ(Audio("StretchSeekWindowMS"), "20");
  EXPECT_EQ(Audio("StretchOverlapMS"), "10");
  EXPECT_EQ(Audio("StretchUseQuickSeek"), "false");
  EXPECT_EQ(Audio("StretchUseAAFilter"), "false");
}

TEST_F(AudioPage, StretchDialogGameRestoreRemovesTheKeys)
{
  // Both differ from the defaults of 10 and false, so that an inherited value can be told from a
  // built-in one after the restore.
  SetAudio("StretchOverlapMS", "12");
  SetAudio("StretchUseAAFilter", "true");
  ASSERT_TRUE(FileSystem::WriteStringToFile(
    GameFile("unknowngame").c_str(),
    "[Audio]\nStretchSequenceLengthMS = 40\nStretchSeekWindowMS = 12\nStretchOverlapMS = 6\n"
    "StretchUseQuickSeek = true\nStretchUseAAFilter = false\nBufferMS = 40\n",
    nullptr));
  SettingsWindow* window = OpenGame("unknowngame");
  ASSERT_NE(window, nullptr);
  AudioSettingsWidget* page = Page(window);

  ModalScript script({
    [&](QDialog* dialog) {
      EXPECT_EQ(Label(dialog, "overlap"), "6");
      DialogButton(dialog, QDialogButtonBox::RestoreDefaults)->click();
    },
    [&](QDialog* dialog) {
      // No layer holds this key any more, so the default shows, while the overlap below takes 12
      // from the base settings.
      EXPECT_EQ(Label(dialog, "sequenceLength"), "30");
      EXPECT_EQ(Label(dialog, "overlap"), "12");
      // In a game window the third state means that the game has no value of its own. Both boxes
      // show it, although the inherited values differ: quick seek is off by default and the filter
      // is on in the base settings.
      EXPECT_EQ(Child<QCheckBox>(dialog, "useQuickSeek")->checkState(), Qt::PartiallyChecked);
      EXPECT_EQ(Child<QCheckBox>(dialog, "useAAFilter")->checkState(), Qt::PartiallyChecked);
      dialog->reject();
    },
  });
  Child<QToolButton>(page, "stretchSettings")->click();
  ASSERT_TRUE(WaitFor([&]() { return script.Done(); }));
  EXPECT_EQ(script.Extra(), 0);
  for (const char* key : STRETCH_KEYS)
  {
    EXPECT_EQ(GameAudio("unknowngame", key), std::nullopt) << key;
  }
  // The restore removes the dialog's own five keys and not the whole section, so the game's buffer
  // size stays.
  EXPECT_EQ(GameAudio("unknowngame", "BufferMS"), "40");
}

} // namespace
