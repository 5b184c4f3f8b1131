#include "core/host.h"

#include <QtCore/QMetaEnum>

#include <gtest/gtest.h>

namespace {

TEST(QtKeyNames, EveryNameIsQtsKeyOfThatName)
{
  const QMetaEnum keys = QMetaEnum::fromType<Qt::Key>();
  size_t checked = 0;
  for (int i = 0; i < keys.keyCount(); i++)
  {
    const std::string name = std::string(keys.key(i)).substr(4); // "Key_"
    const std::optional<u32> code = Host::ConvertKeyStringToKeyCode(name);
    if (!code.has_value())
      continue;
    checked++;
    EXPECT_EQ(code.value(), static_cast<u32>(keys.value(i))) << name;
  }
  EXPECT_EQ(checked, Host::GetKeyNameCount());
}

TEST(QtKeyNames, Conversions)
{
  EXPECT_EQ(Host::ConvertKeyCodeToString(0x20), "Space"); // Space comes before Any
  EXPECT_EQ(Host::ConvertKeyCodeToString(0x35 | 0x20000000u), "Numpad5");
  EXPECT_EQ(Host::ConvertKeyStringToKeyCode("Numpad5"), 0x35 | 0x20000000u);
  EXPECT_EQ(Host::ConvertKeyCodeToString(static_cast<u32>(Qt::Key_F11) | static_cast<u32>(Qt::ShiftModifier)), "F11");
  EXPECT_EQ(Host::ConvertKeyCodeToString(0x01FFFFFE), std::nullopt);
  EXPECT_EQ(Host::ConvertKeyStringToKeyCode("NoSuchKey"), std::nullopt);
  EXPECT_STREQ(Host::ConvertKeyCodeToIcon(Qt::Key_A), "\xef\xbc\xa1"); // U+FF21
  EXPECT_STREQ(Host::ConvertKeyCodeToIcon(Qt::Key_Escape), "\xe2\x90\xaf"); // U+242F
  EXPECT_EQ(Host::ConvertKeyCodeToIcon(Qt::Key_F13), nullptr);
}

} // namespace
