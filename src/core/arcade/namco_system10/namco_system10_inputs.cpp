// The Namco System 10 cabinet input profiles and the base-board input word they compose from the
// arcade controls.
#include "core/arcade/arcade_database.h"
#include "core/arcade/arcade_input.h"
#include "core/arcade/namco_system10/namco_system10_runtime.h"

#include "common/log.h"

#include <algorithm>
#include <array>

LOG_CHANNEL(NamcoSystem10);

namespace NamcoSystem10 {
namespace {

constexpr std::string_view PROFILE_KEY = "inputProfile";
constexpr std::string_view DEFAULT_PROFILE = "namcos10";
constexpr u32 INPUT_LOG_CAP = 32;
constexpr u32 COIN1_BIT = 29;
constexpr u32 COIN2_BIT = 28;
constexpr u32 TEST_BIT = 30;
constexpr u32 SERVICE_BIT = 31;

constexpr InputRow Row(u8 bit, u8 port, std::string_view control, u8 active = 0)
{
  return InputRow{bit, port, control, active};
}

constexpr std::array NAMCOS10_ROWS = {
  Row(0, 0, "Right"),    Row(1, 0, "Left"),     Row(2, 0, "Down"),     Row(3, 0, "Up"),
  Row(4, 0, "Button1"),  Row(5, 0, "Button2"),  Row(6, 0, "Button3"),  Row(7, 0, "Start"),
  Row(17, 0, "Button4"), Row(18, 0, "Button5"), Row(19, 0, "Button6"),
  Row(8, 1, "Right"),    Row(9, 1, "Left"),     Row(10, 1, "Down"),    Row(11, 1, "Up"),
  Row(12, 1, "Button1"), Row(13, 1, "Button2"), Row(14, 1, "Button3"), Row(15, 1, "Start"),
  Row(21, 1, "Button4"), Row(22, 1, "Button5"), Row(23, 1, "Button6"),
};
constexpr std::array GAMSHARA_ROWS = {
  Row(0, 0, "Right"),    Row(1, 0, "Left"),     Row(2, 0, "Down"),     Row(3, 0, "Up"),
  Row(4, 0, "Button1"),  Row(5, 0, "Button2"),  Row(6, 0, "Button3"),  Row(7, 0, "Start"),
  Row(8, 1, "Right"),    Row(9, 1, "Left"),     Row(10, 1, "Down"),    Row(11, 1, "Up"),
  Row(12, 1, "Button1"), Row(13, 1, "Button2"), Row(14, 1, "Button3"), Row(15, 1, "Start"),
};
constexpr std::array STARTRGN_ROWS = {Row(4, 0, "Button1"), Row(7, 0, "Start")};
constexpr std::array KONOTAKO_ROWS = {
  Row(0, 0, "Right"),    Row(1, 0, "Left"),     Row(2, 0, "Down"),     Row(3, 0, "Up"),
  Row(4, 0, "Button1"),  Row(5, 0, "Button2"),  Row(7, 0, "Start"),
  Row(8, 1, "Right"),    Row(9, 1, "Left"),     Row(10, 1, "Down"),    Row(11, 1, "Up"),
  Row(12, 1, "Button1"), Row(13, 1, "Button2"), Row(15, 1, "Start"),
};
constexpr std::array NFLCLSFB_ROWS = {
  Row(0, 2, "SelectLeft"),  Row(1, 0, "SelectLeft"),  Row(2, 0, "SelectDown"), Row(3, 0, "SelectUp"),
  Row(4, 0, "Enter"),       Row(5, 0, "Start"),       Row(6, 1, "Start"),      Row(7, 0, "Button3"),
  Row(8, 2, "SelectRight"), Row(9, 0, "SelectRight"), Row(13, 2, "Start"),     Row(14, 3, "Start"),
  Row(15, 2, "Button3"),
};
constexpr std::array GAHAHA_ROWS = {
  Row(0, 0, "Button2"),    Row(1, 0, "Button1"),  Row(8, 1, "Button2"), Row(9, 1, "Button1"),
  Row(2, 0, "SelectDown"), Row(3, 0, "SelectUp"), Row(4, 0, "Enter"),   Row(7, 0, "Start"),
  Row(15, 1, "Start"),
};
constexpr std::array G13JNR_ROWS = {
  Row(2, 0, "SelectDown"), Row(3, 0, "SelectUp"),   Row(4, 0, "Enter"),     Row(5, 0, "Trigger"),
  Row(7, 0, "Start"),      Row(27, 0, "Sensor", 1),
  Row(8, 1, "Right"),      Row(9, 1, "Left"),       Row(10, 1, "Down"),     Row(11, 1, "Up"),
  Row(12, 1, "Button1"),   Row(13, 1, "Button2"),   Row(14, 1, "Button3"),  Row(15, 1, "Start"),
};
constexpr std::array MENU_ROWS = {Row(2, 0, "SelectDown"), Row(3, 0, "SelectUp"), Row(4, 0, "Enter")};
constexpr std::array NICETSUK_ROWS = {
  Row(0, 0, "Up"),      Row(1, 0, "Down"),  Row(2, 0, "SelectDown"), Row(3, 0, "SelectUp"), Row(4, 0, "Enter"),
  Row(5, 0, "Button4"), Row(7, 0, "Start"), Row(17, 0, "Button1"),   Row(18, 0, "Button3"), Row(12, 0, "Button2"),
};
constexpr std::array SQUIZCHS_ROWS = {
  Row(0, 0, "Button4"), Row(1, 0, "Button3"), Row(2, 0, "Button2"),  Row(3, 0, "Button1"),  Row(7, 0, "Start"),
  Row(8, 1, "Button4"), Row(9, 1, "Button3"), Row(10, 1, "Button2"), Row(11, 1, "Button1"), Row(15, 1, "Start"),
};
constexpr std::array PTBLANK3_ROWS = {Row(4, 0, "Trigger"), Row(7, 0, "Start"), Row(12, 1, "Trigger"),
                                      Row(15, 1, "Start")};
constexpr std::array IPPO2_ROWS = {Row(7, 0, "Start"), Row(15, 0, "Select"), Row(27, 0, "Sensor")};
constexpr std::array NFLCLSFB_EXIO_ROWS = {
  Row(0, 0, "Button1"), Row(2, 1, "Button1"), Row(1, 2, "Button1"), Row(3, 3, "Button1"),
  Row(4, 0, "Button2"), Row(6, 1, "Button2"), Row(5, 2, "Button2"), Row(7, 3, "Button2"),
};
constexpr std::array GAHAHA_OUTPUTS = {OutputRow{0, "P1_Start_lamp"}, OutputRow{1, "P2_Start_lamp"}};
constexpr std::array TAIKO_OUTPUTS = {OutputRow{0, "lamp0"}, OutputRow{2, "lamp1"}, OutputRow{1, "lamp2"},
                                      OutputRow{3, "lamp3"}, OutputRow{4, "lamp4"}, OutputRow{5, "lamp5"}};
constexpr std::array PTBLANK3_OUTPUTS = {OutputRow{0, "Player2_Gun_Recoil"}, OutputRow{1, "Player1_Gun_Recoil"},
                                         OutputRow{3, "P2_Start_lamp"}, OutputRow{4, "P1_Start_lamp"}};
constexpr std::array KD2001_ROWS = {Row(2, 0, "SelectDown"), Row(3, 0, "SelectUp"), Row(4, 0, "Enter"),
                                    Row(7, 0, "Left"), Row(15, 0, "Right")};

constexpr std::array<IOProfile, 16> s_io_profiles = {{
  {"namcos10", 0, NAMCOS10_ROWS},
  {"mrdrilr2", 0, NAMCOS10_ROWS},
  {"gamshara", 0, GAMSHARA_ROWS},
  {"gjspace", 0, GAMSHARA_ROWS},
  {"startrgn", 0, STARTRGN_ROWS},
  {"konotako", 0, KONOTAKO_ROWS},
  {"nflclsfb", 0, NFLCLSFB_ROWS, 0, NFLCLSFB_EXIO_ROWS, true},
  {"gahaha", 1, GAHAHA_ROWS, 0, {}, false, GAHAHA_OUTPUTS},
  {"g13jnr", LIGHTGUN_ANALOG_MODE, G13JNR_ROWS},
  {"mgexio_medal", 0, MENU_ROWS},
  {"taiko", 2, MENU_ROWS, 0, {}, false, TAIKO_OUTPUTS},
  {"nicetsuk", 0, NICETSUK_ROWS},
  {"squizchs", 0, SQUIZCHS_ROWS},
  {"ptblank3", 0, PTBLANK3_ROWS, 0, {}, false, PTBLANK3_OUTPUTS},
  {"ippo2", 0, IPPO2_ROWS, PUNCH_TARGET_CABINET},
  {"kd2001", 0, KD2001_ROWS, PUNCHING_BAG_CABINET},
}};

u32 ComposeBaseboardWord(RuntimeState& runtime)
{
  u32 word = runtime.input_profile ? ComposeInputRows(runtime.input_profile->baseboard_inputs) : 0xFFFFFFFFu;
  if (ArcadeInput::IsButtonPressed(0, "Coin"))
    word &= ~(1u << COIN1_BIT);
  if (ArcadeInput::IsButtonPressed(1, "Coin"))
    word &= ~(1u << COIN2_BIT);
  const bool test = ArcadeInput::IsOperatorInputActive("Test");
  if (test && !runtime.test_previous)
    runtime.test_latched = !runtime.test_latched;
  runtime.test_previous = test;
  if (runtime.test_latched)
    word &= ~(1u << TEST_BIT);
  if (ArcadeInput::IsOperatorInputActive("Service"))
    word &= ~(1u << SERVICE_BIT);
  return StepCabinetSensors(runtime, word);
}

} // namespace

u32 ComposeInputRows(std::span<const InputRow> rows)
{
  u32 word = 0xFFFFFFFFu;
  for (const InputRow& row : rows)
  {
    if (ArcadeInput::IsButtonPressed(row.port, row.control) != (row.active != 0))
      word &= ~(1u << row.bit);
  }
  return word;
}

const IOProfile* FindIOProfile(std::string_view name)
{
  const auto it = std::find_if(s_io_profiles.begin(), s_io_profiles.end(),
                               [name](const IOProfile& profile) { return profile.name == name; });
  return (it != s_io_profiles.end()) ? &*it : nullptr;
}

const IOProfile& ChooseIOProfile(std::string_view set_name)
{
  std::string_view name = DEFAULT_PROFILE;
  if (const ArcadeDatabase::GameEntry* game = ArcadeDatabase::GetGame(set_name))
  {
    for (const auto& [key, value] : game->properties)
    {
      if (key == PROFILE_KEY)
        name = value;
    }
  }
  const IOProfile* profile = FindIOProfile(name);
  return profile ? *profile : *FindIOProfile(DEFAULT_PROFILE);
}

bool ReadBaseboardInputs(u32 size, u32 offset, u32* value)
{
  RuntimeState* runtime = GetRuntime();
  if (!runtime)
    return false;
  const u32 word = ComposeBaseboardWord(*runtime);
  const u32 lane = offset & 3;
  if ((size != 1 && size != 2 && size != 4) || lane + size > 4)
    return false;
  const u32 shifted = word >> (lane * 8);
  *value = (size == 4) ? shifted : (shifted & ((1u << (size * 8)) - 1));
  if (runtime->input_log_count < INPUT_LOG_CAP)
  {
    runtime->input_log_count++;
    INFO_LOG("System10 base-board input read offset=0x{:06X} width={} register=0x{:08X} value=0x{:08X}", offset,
             size, word, *value);
  }
  return true;
}

} // namespace NamcoSystem10
