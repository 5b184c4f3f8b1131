/*
 * Checks how binding text becomes a packed key and how keys turn back into text, for single keys,
 * chords and the glyph form shown to users. Keyboard, pointer and sensor text is parsed with no
 * source running, while SDL text needs UpdateInputSourceState to have been called first. The input
 * manager's state is global, so the fixture resets it before a test and closes the sources after
 * it.
 */
#include "input_test_fakes.h"

#include "util/input_manager.h"

#include "support/log_recorder.h"

#include <gtest/gtest.h>

using namespace InputTest;

namespace {

class BindingText : public ::testing::Test
{
protected:
  void SetUp() override { ResetInputManager(); }
  // Runs even after a test that has closed the sources itself, so closing twice has to be
  // harmless.
  void TearDown() override { InputManager::CloseSources(); }
};

// One table: text → bits, and the text printed back (empty = same as input, "-" = no key).
TEST_F(BindingText, TextAndBitsRoundTrip)
{
  struct Case
  {
    const char* text;
    // The low four bits hold the source kind, the device index starts at bit 4, and the code fills
    // the upper 32 bits. Pointer-2/WheelY- gives 0x0000000300009021: kind 1, index 2, 0x1000 for
    // an axis, 0x8000 for the negative direction and code 3.
    std::optional<u64> bits;
    // Null expects the input text back; an empty string expects the key to print as nothing, as
    // the sensor keys do.
    const char* printed;
  };
  const Case cases[] = {
    {"Keyboard/F1", 0x0100003000000000ull, nullptr},
    {"Keyboard/Numpad5", 0x2000003500000000ull, nullptr},
    {"Keyboard/numpad5", std::nullopt, nullptr},
    {"Keyboard/", std::nullopt, nullptr},
    {"Keyboards/F1", std::nullopt, nullptr},
    {"Pointer-0/LeftButton", 0x1ull, nullptr},
    {"Pointer-0/X-", 0x9001ull, nullptr},
    {"Pointer-2/WheelY+", 0x0000000300001021ull, nullptr},
    {"Pointer-2/WheelY-", 0x0000000300009021ull, nullptr},
    {"Pointer-1/Button7", 0x0000000700000011ull, nullptr},
    {"Pointer-0/Button0", 0x1ull, "Pointer-0/LeftButton"},
    {"Pointer-0/Button3", 0x0000000300000001ull, nullptr},
    {"Pointer-0/MiddleButton", 0x0000000200000001ull, nullptr},
    {"Pointer-0abc/X+", 0x0000000000001001ull, "Pointer-0/X+"},
    {"Pointer-256/X+", 0x0000000000001001ull, "Pointer-0/X+"},
    {"Pointer/LeftButton", std::nullopt, nullptr},
    {"Pointer--1/X+", std::nullopt, nullptr},
    {"Pointer-+1/X+", std::nullopt, nullptr},
    {"Pointer-0/Button", std::nullopt, nullptr},
    {"Pointer-0/X", std::nullopt, nullptr},
    {"Pointer-0/X+-", std::nullopt, nullptr},
    {"Pointer-0/", std::nullopt, nullptr},
    {"Pointer-0/Wheel", std::nullopt, nullptr},
    {"Sensor/Turn+", 0x2ull, ""},
    {"Sensor/Rotate-", 0x0000000200008002ull, ""},
    {"Sensor/Turn", std::nullopt, nullptr},
    {"Sensors/Turn+", std::nullopt, nullptr},
    {"NoSlash", std::nullopt, nullptr},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.text);
    const std::optional<InputBindingKey> key = InputManager::KeyFromBindingText(c.text);
    // Stops at the first mismatch, so the key and the expected bits can both be dereferenced
    // below.
    ASSERT_EQ(key.has_value(), c.bits.has_value());
    if (!key)
      continue;
    EXPECT_EQ(key->bits, *c.bits);
    EXPECT_EQ(InputManager::ConvertInputBindingKeyToString(InputBindingInfo::Type::Button, *key),
              c.printed ? c.printed : c.text);
  }
}

TEST_F(BindingText, MalformedTextIsReportedOnce)
{
  // Has to exist before the parse to catch its message.
  TestSupport::LogRecorder log;
  EXPECT_FALSE(InputManager::KeyFromBindingText("Keyboard").has_value());
  EXPECT_TRUE(log.Contains("Malformed binding: 'Keyboard'"));
  EXPECT_FALSE(InputManager::SplitBinding("").has_value());
}

TEST_F(BindingText, SourcesSeeDeviceAndRestOfText)
{
  MemorySettingsInterface si;
  si.SetBoolValue("InputSources", "DInput", true);
  std::mutex m;
  std::unique_lock lock(m);
  InputManager::UpdateInputSourceState(si, lock);

  // Only the first '/' separates: the source is offered "Button3/x".
  const std::optional<InputBindingKey> key = InputManager::KeyFromBindingText("SDL-1/Button3/x");
  // Fatal on failure, because the checks below read through the optional.
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(key->kind, InputSourceKind::SDL);
  EXPECT_EQ(key->device_index, 1u);
  EXPECT_EQ(key->code, 3u);

  // A pointer axis with the whole-axis modifier prints with '+'.
  InputBindingKey whole = InputManager::MakePointerAxisKey(0, InputPointerAxis::Y);
  whole.range = InputModifier::WholeAxis;
  EXPECT_EQ(InputManager::ConvertInputBindingKeyToString(InputBindingInfo::Type::Axis, whole), "Pointer-0/Y+");

  // Whole-device printing: the device part only.
  EXPECT_EQ(InputManager::ConvertInputBindingKeyToString(InputBindingInfo::Type::Pointer, *key), "SDL-1");
  // The axis is dropped for a pointer, and a keyboard key gives no text at all for this type.
  EXPECT_EQ(InputManager::ConvertInputBindingKeyToString(InputBindingInfo::Type::Pointer, Key("Pointer-0/X+")),
            "Pointer-0");
  EXPECT_EQ(InputManager::ConvertInputBindingKeyToString(InputBindingInfo::Type::Pointer, Key("Keyboard/A")), "");
}

TEST_F(BindingText, ChordPrintingNeedsEveryKey)
{
  MemorySettingsInterface si;
  std::mutex m;
  std::unique_lock lock(m);
  InputManager::UpdateInputSourceState(si, lock); // SDL only

  // Built while SDL is up, since its text can't be parsed otherwise; the keys are plain values
  // that outlast the source.
  const InputBindingKey keys[] = {Key("Keyboard/A"), Key("Pointer-0/RightButton"), Key("SDL-0/Button2")};
  EXPECT_EQ(InputManager::ConvertInputBindingKeysToString(InputBindingInfo::Type::Button, keys, 3),
            "Keyboard/A & Pointer-0/RightButton & SDL-0/Button2");
  EXPECT_EQ(InputManager::ConvertInputBindingKeysToString(InputBindingInfo::Type::Pointer, keys, 3), "");
  EXPECT_EQ(InputManager::ConvertInputBindingKeysToString(InputBindingInfo::Type::Button, keys, 0), "");

  InputManager::CloseSources();
  // Keyboard/A and Pointer-0/RightButton could still be printed, but with SDL closed the third key
  // can't, so the whole chord is empty rather than cut short.
  EXPECT_EQ(InputManager::ConvertInputBindingKeysToString(InputBindingInfo::Type::Button, keys, 3), "");
}

TEST_F(BindingText, PrettifyUsesGlyphs)
{
  MemorySettingsInterface si;
  std::mutex m;
  std::unique_lock lock(m);
  InputManager::UpdateInputSourceState(si, lock);

  struct Case
  {
    const char* text;
    // One replaced key is enough: in the F2 row only the pointer button gets a glyph, yet the
    // separator becomes '+' too. With none replaced, the text stays as it was.
    bool changed;
    const char* shown;
  };
  const Case cases[] = {
    {"Keyboard/F1 & Pointer-0/LeftButton", true, "\xEF\x80\x81 + \xE2\x9E\x8A"},
    {"Keyboard/NumpadF1", false, "Keyboard/NumpadF1"},
    {"Keyboard/F2 & Pointer-0/Button4", true, "Keyboard/F2 + \xE2\x9E\x8E"},
    {"SDL-0/Button7 &  & Pointer-0/Button5", true, "B7 + Pointer-0/Button5"},
    {"SDL-0/Button1", false, "SDL-0/Button1"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.text);
    // A fresh copy for each row, because the text is rewritten in place. The blank part between
    // the two '&' in the Button7 row is dropped, leaving a single '+'.
    SmallString text(c.text);
    EXPECT_EQ(InputManager::PrettifyInputBinding(text), c.changed);
    EXPECT_EQ(text.view(), c.shown);
  }
}

} // namespace
