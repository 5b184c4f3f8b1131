#include "common/error.h"
#include "common/memory_settings_interface.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

struct IntTextCase
{
  const char* text;
  std::optional<s32> as_int;
  std::optional<u32> as_uint;
};

constexpr IntTextCase s_int_text_cases[] = {
  {"12abc", 12, 12u},
  {"0x10", 0, 0u}, // the digits stop at the x
  {" 1", std::nullopt, std::nullopt},
  {"-", std::nullopt, std::nullopt},
  {"", std::nullopt, std::nullopt},
  {"-0", 0, std::nullopt},
  {"+5", std::nullopt, std::nullopt},
  {"2147483647", 2147483647, 2147483647u},
  {"2147483648", std::nullopt, 2147483648u},
  {"-2147483648", -2147483647 - 1, std::nullopt},
  {"-2147483649", std::nullopt, std::nullopt},
  {"4294967295", std::nullopt, 4294967295u},
  {"4294967296", std::nullopt, std::nullopt},
  {"42949672950", std::nullopt, std::nullopt}, // overflow fails even with digits after it
  {"-1", -1, std::nullopt},
};

TEST(SettingsTextTest, IntegersReadLeadingDigitsAndFailOnOverflow)
{
  for (const IntTextCase& c : s_int_text_cases)
  {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(SettingsInterface::ParseIntText(c.text), c.as_int);
    EXPECT_EQ(SettingsInterface::ParseUIntText(c.text), c.as_uint);
  }
}

TEST(SettingsTextTest, FloatsAndBooleans)
{
  EXPECT_EQ(SettingsInterface::ParseFloatText("1.5abc"), 1.5f);
  EXPECT_EQ(SettingsInterface::ParseFloatText("1e3"), 1000.0f);
  EXPECT_EQ(SettingsInterface::ParseFloatText("abc"), std::nullopt);
  EXPECT_EQ(SettingsInterface::ParseDoubleText("-0.25"), -0.25);
  EXPECT_EQ(SettingsInterface::ParseBoolText("Off"), false);
  EXPECT_EQ(SettingsInterface::ParseBoolText("truth"), std::nullopt);
}

TEST(MemorySettingsTest, TypedValuesRoundTripAndFailuresLeaveOutputAlone)
{
  MemorySettingsInterface si;
  si.SetIntValue("A", "Int", -7);
  si.SetUIntValue("A", "UInt", 4000000000u);
  si.SetBoolValue("A", "Bool", true);
  si.SetStringValue("A", "Text", "abc");
  si.SetStringValue("A", "Empty", "");

  EXPECT_EQ(si.GetIntValue("A", "Int", 0), -7);
  EXPECT_EQ(si.GetUIntValue("A", "UInt", 0u), 4000000000u);
  EXPECT_TRUE(si.GetBoolValue("A", "Bool", false));
  EXPECT_EQ(si.GetStringValue("A", "Empty", "default"), ""); // an empty value is a value
  EXPECT_EQ(si.GetSmallStringValue("A", "Text", "").view(), "abc");

  s32 untouched = 99;
  EXPECT_FALSE(si.GetIntValue("A", "Text", &untouched));
  EXPECT_FALSE(si.GetIntValue("A", "Missing", &untouched));
  EXPECT_FALSE(si.GetIntValue("Missing", "Int", &untouched));
  EXPECT_EQ(untouched, 99);
  EXPECT_EQ(si.GetOptionalBoolValue("A", "Text"), std::nullopt);
}

TEST(MemorySettingsTest, FloatsAreStoredWithSixDecimals)
{
  MemorySettingsInterface si;
  si.SetFloatValue("A", "F", 0.1f);
  EXPECT_EQ(si.GetStringValue("A", "F", ""), "0.100000");
  si.SetFloatValue("A", "F", 1e-7f);
  EXPECT_EQ(si.GetStringValue("A", "F", ""), "0.000000");
  EXPECT_EQ(si.GetFloatValue("A", "F", 1.0f), 0.0f);
}

TEST(MemorySettingsTest, StringListsKeepOrderAndSettersLeaveOneValue)
{
  MemorySettingsInterface si;
  si.SetStringList("S", "K", {"one", "two", "three"});
  EXPECT_EQ(si.GetStringList("S", "K"), (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(si.GetStringValue("S", "K", ""), "one");

  EXPECT_TRUE(si.AddToStringList("S", "K", "four"));
  EXPECT_FALSE(si.AddToStringList("S", "K", "four"));
  EXPECT_FALSE(si.AddToStringList("S", "K", "two"));
  EXPECT_EQ(si.GetStringList("S", "K"), (std::vector<std::string>{"one", "two", "three", "four"}));

  EXPECT_TRUE(si.RemoveFromStringList("S", "K", "two"));
  EXPECT_FALSE(si.RemoveFromStringList("S", "K", "two"));
  EXPECT_FALSE(si.RemoveFromStringList("S", "K", "ONE")); // exact comparison

  si.SetStringValue("S", "K", "only");
  EXPECT_EQ(si.GetStringList("S", "K"), std::vector<std::string>{"only"});

  si.SetKeyValueList("S", {{"X", "1"}, {"X", "2"}});
  EXPECT_EQ(si.GetKeyValueList("S"), (SettingsInterface::KeyValueList{{"X", "1"}, {"X", "2"}}));
  si.SetStringList("S", "X", {});
  EXPECT_FALSE(si.ContainsValue("S", "X"));
}

TEST(MemorySettingsTest, EmptySectionsCountUntilRemoved)
{
  MemorySettingsInterface si;
  EXPECT_TRUE(si.IsEmpty());
  si.SetIntValue("S", "K", 1);
  si.DeleteValue("S", "K");
  EXPECT_FALSE(si.IsEmpty());
  EXPECT_TRUE(si.GetKeyValueList("S").empty());
  si.RemoveEmptySections();
  EXPECT_TRUE(si.IsEmpty());

  si.SetIntValue("S", "K", 1);
  si.ClearSection("S");
  EXPECT_TRUE(si.IsEmpty());
}

TEST(MemorySettingsTest, SaveFails)
{
  MemorySettingsInterface si;
  Error error;
  EXPECT_FALSE(si.Save(&error));
  EXPECT_EQ(error.GetDescription(), "Memory settings cannot be saved.");
}

} // namespace
