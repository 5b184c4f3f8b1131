// The System 10 board's "S10Board" save-state section: round trips for every board combination, the
// byte layout of its register fields, and the loads it refuses.
#include "core/arcade/atapi_cdrom.h"
#include "core/cdrom/cd_image.h"
#include "core/arcade/namco_system10/namco_system10_runtime.h"
#include "core/timing_event.h"

#include "common/state_wrapper.h"

#include "namco_system10_fixture.h"
#include "support/cpu_clock.h"
#include "support/log_recorder.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <fstream>
#include <iterator>

using NamcoSystem10::RuntimeState;

namespace {

// Ticks of the main clock in one emulated second. The tests run fractions of it: a twentieth is
// 1693440 ticks.
constexpr u32 TICKS_PER_SECOND = 33868800;

// Reads the whole file as raw bytes; the empty braces are the end-of-stream iterator. A file that
// cannot be opened gives an empty vector and raises no error here.
std::vector<u8> PDriveFirmware()
{
  std::ifstream file(TestSupport::GuestProgramPath("ns10_pdrive.bin"), std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

// Serialises the running board and cuts the buffer to the bytes written, so that two results
// compare for equality and the last byte is the last saved field. EXPECT is used because gtest's
// ASSERT needs a function that returns void.
std::vector<u8> Save()
{
  std::vector<u8> state(0x1800000);
  StateWrapper sw(state.data(), state.size(), StateWrapper::Mode::Write, 1);
  EXPECT_TRUE(NamcoSystem10::DoState(sw));
  state.resize(sw.GetPosition());
  return state;
}

// The state comes in by value since StateWrapper gets a mutable pointer; the caller's vector stays
// as it was for the next load.
bool Load(std::vector<u8> state)
{
  StateWrapper sw(state.data(), state.size(), StateWrapper::Mode::Read, 1);
  return NamcoSystem10::DoState(sw);
}

// Writes the low bytes of value, lowest first, which is the order of integers in the state: 16 in
// 4 bytes becomes 10 00 00 00. At most 8 bytes make sense, and the caller keeps the range inside
// the state.
void Put(std::vector<u8>& state, size_t offset, u64 value, u32 bytes)
{
  for (u32 i = 0; i < bytes; i++)
    state[offset + i] = static_cast<u8>(value >> (8 * i));
}

// Gives the offset of the first match, or state.size() when the text is absent, so comparing the
// result with the size tells whether a section exists.
size_t Find(const std::vector<u8>& state, std::string_view text)
{
  const auto it = std::search(state.begin(), state.end(), text.begin(), text.end());
  return static_cast<size_t>(it - state.begin());
}

class NamcoSystem10StateTest : public NamcoSystem10Fixture
{
protected:
  // Dereferences the board pointer directly, so a boot must have succeeded first.
  static RuntimeState& Runtime() { return *NamcoSystem10::GetRuntime(); }
};

TEST_F(NamcoSystem10StateTest, EveryBoardCombinationRoundTrips)
{
  struct Case
  {
    const char* name;
    std::function<bool()> boot;
    // One bit for each optional section the state must hold, as listed in the sections table
    // below: 0x11 means the EXIO and the P-DRIVE and none of the other three.
    u8 presence;
  };
  const Case cases[] = {
    {"MEM(N) with a CD-ROM drive and the EXIO",
     [] {
       if (!NamcoSystem10::InitializeMemN(MakeSystem10MemN("ns10_taiko2"), nullptr))
         return false;
       // Put in by hand after the boot so that this case has the section its 0x02 bit asks for.
       Runtime().atapi = std::make_unique<ATAPICDROM>(nullptr);
       Runtime().exio->WriteHost(0x6000, 0x5A);
       Runtime().exio->WriteHost(0x10000, 1);
       return true;
     },
     0x03},
    {"MEM(N) with the MEM(P3)", [] { return NamcoSystem10::InitializeMemN(MakeSystem10MemN("ns10_nicetsuk"), nullptr); },
     0x04},
    {"MEM(N) with the EXIO and the P-DRIVE",
     [] { return NamcoSystem10::InitializeMemN(MakeSystem10MemN("ns10_kd2001", PDriveFirmware()), nullptr); }, 0x11},
    {"MEM(N) with the MGEXIO",
     [] {
       if (!NamcoSystem10::InitializeMemN(MakeSystem10MemN("ns10_ballpom"), nullptr))
         return false;
       Runtime().mgexio->WriteHost(0x10000, 1);
       return true;
     },
     0x08},
    {"MEM(M)", [] { return NamcoSystem10::InitializeMemM(MakeSystem10MemM(), nullptr); }, 0x00},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.boot());
    TestSupport::RunCPUCycles(TICKS_PER_SECOND / 20); // the sub-CPUs run, the MGEXIO starts
    RuntimeState& runtime = Runtime();
    // These values are set after the cycles have run and directly before the save, so no event can
    // alter them in between.
    runtime.irq_status = 0x0008;
    runtime.punch_target.state = NamcoSystem10::PunchTarget::LOWERING;
    runtime.punching_bag.position = 4321.5;
    runtime.trackball.length = 4;
    const std::vector<u8> state = Save();

    // Everything the reset and a later second change is put back.
    TestSupport::RunCPUCycles(TICKS_PER_SECOND / 50);
    NamcoSystem10::Reset();
    // Changed explicitly, so the check after the load proves a restore whatever Reset does to this
    // field.
    runtime.punching_bag.position = 1.0;
    ASSERT_TRUE(Load(state));
    EXPECT_EQ(runtime.irq_status, 0x0008);
    EXPECT_EQ(runtime.punching_bag.position, 4321.5);
    // Compares every serialised byte, which also covers the fields that have no check of their own
    // here.
    EXPECT_EQ(Save(), state) << "save, load, save";
    // The sections of the fitted boards follow, in the mask's order.
    size_t last = 0;
    // No marker is contained in another one ("S10EXIO" does not occur in "S10MGEXIO"), so a plain
    // text search finds the right section.
    const std::pair<u8, std::string_view> sections[] = {
      {0x01, "S10EXIO"}, {0x02, "ATAPICDROM"}, {0x04, "S10MemP3"}, {0x08, "S10MGEXIO"}, {0x10, "S10PDrive"}};
    for (const auto& [bit, marker] : sections)
    {
      const size_t at = Find(state, marker);
      // Works in both directions: a fitted board must have its section, and a board that is not
      // fitted must have none.
      EXPECT_EQ(at < state.size(), (c.presence & bit) != 0) << marker;
      if (at < state.size())
      {
        // The offset must grow from one found section to the next. With mask 0x11 the P-DRIVE has
        // to come after the EXIO, and the absent sections leave last unchanged.
        EXPECT_GT(at, last) << marker;
        last = at;
      }
    }
    // Ends each case the way TearDown ends a test, before the next boot.
    NamcoSystem10::SavePersistence();
  }
}

// Fields 1-28 of a MEM(M) machine (no cartridge RAM, no NAND devices), written out by hand.
TEST_F(NamcoSystem10StateTest, RegisterFieldsHaveTheirLayout)
{
  ASSERT_TRUE(NamcoSystem10::InitializeMemM(MakeSystem10MemM(), nullptr));
  RuntimeState& r = Runtime();
  // Multi-byte fields get unequal bytes, so a wrong width or byte order shows up: 0x01020304 must
  // appear as 04 03 02 01.
  r.memm_bank = 0x11;
  r.memm_direct = true;
  r.flash.mode = 3;
  r.flash.status = 0x0080;
  r.flash.master_lock = 1;
  r.flash.block_locks[0] = 1;
  r.flash.block_locks[63] = 1;
  r.flash.configuration = 0x5A;
  r.flash.command_address = 0x01020304;
  r.flash.buffer_block = 5;
  r.flash.buffer_start = 6;
  r.flash.buffer_count = 7;
  r.flash.buffer_index = 8;
  r.flash.buffer_data[0] = 0xA1B2;
  // The last three values are the state, a data byte and the bit index. The index takes 4 bytes in
  // the state, the others one each.
  r.i2c = {1, 0, 1, 1, 0, 1, 1, 0xC3, 5};
  r.test_previous = true;
  r.test_latched = false;
  r.watchdog_frames = 0x78;
  r.atapi_dma_request = true;
  r.pdrive_outputs = 0xBEEF;
  r.punch_detector.previous = true;
  for (u8 i = 0; i < 10; i++)
    r.trackball.buffer[i] = i;
  r.trackball.length = 3;
  r.cyber_lead_ready = true;
  r.id_bit_index = 6;
  r.id_byte_counter = 0x11223344;
  r.irq_status = 0x000C;

  // A marker is its length as 32 bits and then its letters, 12 bytes here. The kind byte 0x02 and
  // the 4 bytes of unused MEM(N) registers follow.
  std::vector<u8> expected = {8, 0, 0, 0, 'S', '1', '0', 'B', 'o', 'a', 'r', 'd', 0x02, 0, 0, 0, 0};
  const auto append = [&expected](std::initializer_list<u8> bytes) { expected.insert(expected.end(), bytes); };
  append({0x11, 0, 0, 0, 0x01, 0x03, 0x80, 0x00, 0x01, 0x01});
  // Locks 1 to 62; the set locks 0 and 63 on either side show that the array is saved whole and in
  // order.
  expected.insert(expected.end(), 62, 0x00);
  append({0x01, 0x5A, 0x04, 0x03, 0x02, 0x01, 5, 0, 0, 0, 6, 0, 0, 0, 7, 0, 0, 0, 8, 0, 0, 0, 0xB2, 0xA1});
  // The fifteen buffer words the test leaves alone hold 0xFFFF after a boot.
  for (int i = 0; i < 15; i++)
    append({0xFF, 0xFF});
  append({1, 0, 1, 1, 0, 1, 1, 0xC3, 5, 0, 0, 0, 1, 0, 0x78, 0, 0, 0, 1, 0xEF, 0xBE, 1});
  append({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 3, 0, 0, 0, 1, 6, 0x44, 0x33, 0x22, 0x11, 0x0C, 0x00});

  const std::vector<u8> state = Save();
  ASSERT_GE(state.size(), expected.size());
  // Only the first 187 bytes are compared; the size check before it keeps the end iterator inside
  // the state.
  EXPECT_EQ(std::vector<u8>(state.begin(), state.begin() + expected.size()), expected);
}

TEST_F(NamcoSystem10StateTest, DamagedOrForeignStatesAreRefused)
{
  ASSERT_TRUE(NamcoSystem10::InitializeMemM(MakeSystem10MemM(), nullptr));
  const std::vector<u8> memm = Save();
  // The untouched state has to load, otherwise the refusals below would prove nothing about the
  // patches.
  ASSERT_TRUE(Load(memm));

  // Offsets in a MEM(M) state: marker 12, kind 1, MEM(N) registers 4.
  constexpr size_t FLASH_MODE = 12 + 1 + 4 + 4 + 1;
  // Skips mode 1, status 2, master lock 1, block locks 64, configuration 1 and four 32-bit fields:
  // 22 + 85 = 107.
  constexpr size_t BUFFER_INDEX = FLASH_MODE + 1 + 2 + 1 + 64 + 1 + 4 * 4;
  // Skips the index itself, the 16 buffer words and the six I2C bytes ahead of the state byte: 107
  // + 42 = 149.
  constexpr size_t I2C_STATE = BUFFER_INDEX + 4 + 32 + 6;
  constexpr size_t I2C_BIT_INDEX = I2C_STATE + 2;
  constexpr size_t TRACKBALL_LENGTH = I2C_BIT_INDEX + 4 + 2 + 4 + 1 + 2 + 1 + 10;
  constexpr size_t REGISTERS_END = TRACKBALL_LENGTH + 4 + 1 + 1 + 4 + 2;
  // Then the punch target 22, detector 20, bag 32, MGEXIO cabinet 55, Cyber Lead framing 782 bytes.
  constexpr size_t BASEBOARD_EVENT = REGISTERS_END + 22 + 20 + 32 + 55 + 782;
  constexpr size_t CABINET_EVENT = BASEBOARD_EVENT + 1;
  constexpr size_t PRESENCE = CABINET_EVENT + 1;
  // These three checks tie the hand-computed offsets to a real state. If a field is added or
  // resized they stop the test before a patch can land on the wrong byte.
  ASSERT_EQ(memm[BASEBOARD_EVENT], 1) << "the base-board I/O event runs";
  ASSERT_EQ(memm[CABINET_EVENT], 0);
  ASSERT_EQ(PRESENCE + 1, memm.size());

  struct Patch
  {
    size_t offset;
    u64 value;
    u32 bytes;
  };
  struct Case
  {
    const char* name;
    std::vector<Patch> patches;
    bool loads;
  };
  // Most limits are tried as a pair, the highest accepted value and the one above it. Index 16 is
  // one past the last of the 16 buffer words and still loads. A bit index is judged together with
  // the I2C state: 5 loads in state 1 but not in state 2, where -1 does.
  const Case cases[] = {
    {"flash mode 10", {{FLASH_MODE, 10, 1}}, true},
    {"flash mode 11", {{FLASH_MODE, 11, 1}}, false},
    {"buffered index 16", {{BUFFER_INDEX, 16, 4}}, true},
    {"buffered index 17", {{BUFFER_INDEX, 17, 4}}, false},
    {"I2C state 2 with bit index 5", {{I2C_STATE, 2, 1}, {I2C_BIT_INDEX, 5, 4}}, false},
    {"I2C state 2 with bit index -1", {{I2C_STATE, 2, 1}, {I2C_BIT_INDEX, 0xFFFFFFFF, 4}}, true},
    {"I2C state 1 with bit index 5", {{I2C_STATE, 1, 1}, {I2C_BIT_INDEX, 5, 4}}, true},
    {"I2C state 4", {{I2C_STATE, 4, 1}}, false},
    {"trackball length 10", {{TRACKBALL_LENGTH, 10, 4}}, true},
    {"trackball length 11", {{TRACKBALL_LENGTH, 11, 4}}, false},
    {"a cabinet event this machine lacks", {{CABINET_EVENT, 1, 1}}, false},
    {"another presence mask", {{PRESENCE, 0x01, 1}}, false},
  };
  for (const Case& c : cases)
  {
    // Each case starts from a fresh copy, so patches do not add up.
    std::vector<u8> damaged = memm;
    for (const Patch& patch : c.patches)
      Put(damaged, patch.offset, patch.value, patch.bytes);
    EXPECT_EQ(Load(damaged), c.loads) << c.name;
  }
  // Drops just the presence mask, the last byte of the state.
  EXPECT_FALSE(Load(std::vector<u8>(memm.begin(), memm.end() - 1))) << "truncated";
  NamcoSystem10::SavePersistence();

  // A MEM(M) state into a MEM(N) machine; a failing board section names its board.
  ASSERT_TRUE(NamcoSystem10::InitializeMemN(MakeSystem10MemN("ns10_taiko2"), nullptr));
  EXPECT_FALSE(Load(memm));
  std::vector<u8> memn = Save();
  ASSERT_TRUE(Load(memn));
  // The EXIO's tick remainder behind its marker and microcontroller flag: below a whole cycle of the
  // 32-bit tick rate.
  const size_t remainder = Find(memn, "S10EXIO") + 7 + 1;
  // Patched in a copy because memn is needed undamaged for the marker case. 0xFFFFFFFF is the
  // largest remainder that loads, and 2^32 is the first that does not.
  std::vector<u8> carried = memn;
  Put(carried, remainder, 0xFFFFFFFF, 8);
  EXPECT_TRUE(Load(carried));
  Put(carried, remainder, u64{1} << 32, 8);
  EXPECT_FALSE(Load(carried));
  memn[Find(memn, "S10EXIO")] = 'X';
  // Created after the other refused loads, so the message can only come from the damaged marker.
  TestSupport::LogRecorder log;
  EXPECT_FALSE(Load(memn));
  EXPECT_TRUE(log.Contains("System 10 EXIO state failed."));
}

} // namespace
