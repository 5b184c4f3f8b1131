/*
 * Presses fake host keys and moves a fake pointer, then reads the global cabinet state of the
 * Konami GQ, Konami GV and Sony ZN boards to see what was forwarded. The Konami tests mark a
 * cabinet as active, fill in the settings and call `Register` before any input is sent. Bits in
 * the cabinet input words are low while pressed, whereas the GV gun fields and the heart level
 * hold plain values. The trackball test calls the forwarding function directly.
 */
#include "arcade_input_test_util.h"

using namespace ArcadeInput;
using ArcadeTest::Press;
using ArcadeTest::Release;

namespace {

constexpr const char* PORT1 = "ArcadeControllerPort1";

// For the input words, true means the input is released.
bool Bit(u32 word, u32 bit)
{
  return (word >> bit) & 1;
}

class CabinetTest : public ArcadeTest::ArcadeInputTest
{
protected:
  void SetUp() override
  {
    ArcadeInputTest::SetUp();
    ASSERT_TRUE(m_db.Load(ArcadeTest::MakeLayoutDatabase()));
  }

  void RunGQGunCabinet()
  {
    Konami::g_gq_cabinet.active = 1;
    Konami::g_gq_cabinet.gunCabinet = 1;
  }

  // Has to run before `Register`, like the GQ helper above. A nonzero `heart_sensor` is for the
  // test that steps the heart level.
  void RunGV(u8 heart_sensor = 0)
  {
    Konami::g_gv_cabinet.active = 1;
    Konami::g_gv_cabinet.controlLatch = 1;
    Konami::g_gv_cabinet.heartSensor = heart_sensor;
  }

  ArcadeTest::DatabaseFixture m_db;
};

TEST_F(CabinetTest, GQTriggerOffThePictureReloads)
{
  RunGQGunCabinet();
  // A leftover value, there to show that registering clears it.
  Konami::g_gq_cabinet.outputLatch[0] = 5;
  m_si.SetStringValue(PORT1, "Type", "lightgun");
  m_si.SetStringValue(PORT1, "InputMode", "NativeRawInputDevice");
  m_si.SetStringList(PORT1, "Trigger", {"Key/T"});
  m_si.SetStringList(PORT1, "Coin", {"Key/C"});
  m_base.SetStringList("ArcadeOperator", "Service", {"Key/S"});
  Register(m_si);
  EXPECT_EQ(Konami::g_gq_cabinet.outputLatch[0], 0u) << "registering resets the cabinet";

  // The callback the input code registered for the first pointer. Positions are fractions of the
  // picture, so 1.5 lies beyond its edge.
  const auto aim = ArcadeTest::Fake().device_pointers.at(0).second;
  aim(0.5f, 0.25f);
  EXPECT_FLOAT_EQ(Konami::g_gq_cabinet.gunY[0], 0.25f);
  Press("Key/T");
  u32 word = Konami::g_gq_cabinet.inputWords[0].load();
  EXPECT_FALSE(Bit(word, 3));
  EXPECT_TRUE(Bit(word, 4));

  // The trigger key is still held and no new press is sent: moving the aim alone turns the shot on
  // bit 3 into a reload on bit 4.
  aim(1.5f, 0.25f);
  word = Konami::g_gq_cabinet.inputWords[0].load();
  EXPECT_TRUE(Bit(word, 3));
  EXPECT_FALSE(Bit(word, 4));

  Press("Key/C");
  Press("Key/S");
  // With both keys down, bit 5 goes low in all three words, while bit 0 goes low only in the
  // first.
  for (u32 player = 0; player < 3; player++)
    EXPECT_FALSE(Bit(Konami::g_gq_cabinet.inputWords[player].load(), 5)) << player;
  EXPECT_FALSE(Bit(Konami::g_gq_cabinet.inputWords[0].load(), 0));
  EXPECT_TRUE(Bit(Konami::g_gq_cabinet.inputWords[1].load(), 0));
  EXPECT_TRUE(Bit(Konami::g_gq_cabinet.inputWords[2].load(), 0));
}

TEST_F(CabinetTest, GVWordsFollowTheButtons)
{
  RunGV();
  m_si.SetStringValue(PORT1, "Type", "arcade");
  m_si.SetStringValue(PORT1, "Layout", "fourway");
  m_si.SetStringValue("ArcadeControllerPort2", "Type", "arcade");
  m_si.SetStringValue("ArcadeControllerPort2", "Layout", "weddingr");
  // Keys are named by the first letter of the binding: Up is "Key/U", Left "Key/L", Start "Key/S".
  for (const char* key : {"Up", "Left", "Start"})
    m_si.SetStringList(PORT1, key, {std::string("Key/") + key[0]});
  // Named by the last character here, since the buttons differ only there: Button1 is "Key/21",
  // Start is "Key/2t".
  for (const char* key : {"Button1", "Button2", "Button3", "Button4", "Start", "Up"})
    m_si.SetStringList("ArcadeControllerPort2", key, {std::string("Key/2") + key[std::string_view(key).size() - 1]});
  m_base.SetStringList("ArcadeOperator", "Test", {"Key/X"});
  Register(m_si);

  Press("Key/U");
  Press("Key/L");
  Press("Key/S");
  Press("Key/X");
  // Up and Left are held together under the four-way layout: bit 0 goes low, but bit 2 stays high.
  const u32 p1 = Konami::g_gv_cabinet.inputWords[0].load();
  EXPECT_FALSE(Bit(p1, 0));
  EXPECT_TRUE(Bit(p1, 2));
  EXPECT_FALSE(Bit(p1, 9));
  EXPECT_FALSE(Bit(p1, 12));

  // The wedding ring layout moves the buttons and forwards no start.
  const std::pair<const char*, u32> wedding[] = {{"Key/21", 2}, {"Key/22", 3}, {"Key/23", 0}, {"Key/24", 1}};
  for (const auto& [key, bit] : wedding)
  {
    Press(key);
    // Compares the whole word, so a stray second bit would fail. Button1 goes to bit 2: ~(1 << 2)
    // is 0xFFFFFFFB. The release that follows keeps the next key's word to its own bit.
    EXPECT_EQ(Konami::g_gv_cabinet.inputWords[1].load(), ~(1u << bit)) << key;
    Release(key);
  }
  Press("Key/2t");
  EXPECT_EQ(Konami::g_gv_cabinet.inputWords[1].load(), 0xFFFFFFFFu);
}

// Port 1 leaves `OffscreenReload` at its default and port 2 turns it off. With it on, the reload
// key sets trigger and reload together; with it off, the same key sets neither.
TEST_F(CabinetTest, GVReloadIsAShotOffThePictureOnlyWithOffscreenReload)
{
  RunGV();
  m_si.SetStringValue(PORT1, "Type", "lightgun");
  m_si.SetStringList(PORT1, "Reload", {"Key/R"});
  m_si.SetStringValue("ArcadeControllerPort2", "Type", "lightgun");
  m_si.SetBoolValue("ArcadeControllerPort2", "OffscreenReload", false);
  m_si.SetStringList("ArcadeControllerPort2", "Reload", {"Key/Q"});
  Register(m_si);
  Press("Key/R");
  Press("Key/Q");
  const Konami::GVCabinetState& gv = Konami::g_gv_cabinet;
  EXPECT_EQ(gv.gunTrigger[0], 1);
  EXPECT_EQ(gv.gunReload[0], 1);
  EXPECT_EQ(gv.gunTrigger[1], 0);
  EXPECT_EQ(gv.gunReload[1], 0);
}

TEST_F(CabinetTest, HeartSensorStepsOnFirstPressOnly)
{
  RunGV(1);
  m_si.SetStringValue(PORT1, "Type", "tokimeki");
  m_si.SetStringList(PORT1, "GSRIncrease", {"Key/A", "Key/B"});
  m_si.SetStringList(PORT1, "GSRDecrease", {"Key/D"});
  Register(m_si);

  // Nine steps are more than the range 0 to 7 holds, so the top is reached from any starting
  // level.
  for (int i = 0; i < 9; i++)
  {
    Press("Key/A");
    Release("Key/A");
  }
  // A reference to the live atomic, so each check below reads the current level.
  const std::atomic<u32>& level = Konami::g_gv_cabinet.heartLevel;
  EXPECT_EQ(level, 7u) << "clamped at 7";
  EXPECT_TRUE(Konami::g_gv_cabinet.heartLevelChanged);

  Press("Key/D");
  Release("Key/D");
  EXPECT_EQ(level, 6u);
  Press("Key/A");
  Press("Key/B"); // a second binding while the first still holds
  EXPECT_EQ(level, 7u);
  Release("Key/A");
  Release("Key/B");
  Press("Key/D");
  EXPECT_EQ(level, 6u);
  // Releases first because the key is still down from the press above. From 6, six presses reach 0
  // and the other three test the clamp.
  for (int i = 0; i < 9; i++)
  {
    Release("Key/D");
    Press("Key/D");
  }
  EXPECT_EQ(level, 0u) << "clamped at 0";
}

TEST_F(CabinetTest, ZNSecondTrackballRunsBackwardsAtItsScale)
{
  // The counters hold 16 bits, so a negative delta wraps: -193 is stored as 65343. On port 1 the
  // sign turns and the size shrinks (256 gives -193, -5 gives 3); port 0 passes 7 on unchanged.
  SonyZN::g_trackball_counters = {1, 2, 1, {}};
  const std::tuple<u32, s32, u16> cases[] = {{1, 256, static_cast<u16>(-193)}, {1, -5, 3}, {0, 7, 7}, {0, 0, 0}};
  for (const auto& [port, dx, delta] : cases)
  {
    // Counters add up motion, so they are cleared for each case to show that case's delta alone.
    SonyZN::g_trackball_counters.counters = {};
    // Held across the direct call and freed at the end of each pass, before the next one locks it
    // again.
    std::lock_guard lock(g_input_state.mutex);
    ForwardTrackballMotion(port, dx, 40);
    EXPECT_EQ(SonyZN::g_trackball_counters.counters[port], delta) << port << " " << dx;
  }
}

} // namespace
