// SH7014 device: memory map and routing, reset, the stepping rule and save state.

#include "sh7014_test_device.h"

#include "common/state_wrapper.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using SH7014Test::ExternalAccess;
using SH7014Test::TestDevice;

// Tests the device as a whole through TestDevice: Write and Read go in at guest addresses, and
// accesses the chip does not claim are logged in t.external. Time passes through Step, Tick, Run
// or RunUntilSleep, while owed_cycles and next_event show how far the peripherals lag behind the
// core and when they must next be advanced. Two tests run routines from the firmware image, so it
// has to be loaded before the reset that picks the entry point. The last tests compare whole saved
// states byte by byte, which catches changes that no register read would show.
constexpr u32 RESULT = 0x00400000;
constexpr u32 ROUTINE_REGISTER_WRITE = 0x500;

TEST(SH7014Device, InitializeLeavesTheCoreAtZeroUntilReset)
{
  TestDevice t;
  Arcade::SH7014& d = *t.device;
  EXPECT_EQ(d.cpu.PC, 0u);
  EXPECT_EQ(d.cpu.SR, 0u);

  // Two big-endian PC/stack pairs. Reset(true) takes the first (PC 0x400, R15 0x0040FFF0) and
  // Reset(false) the one at byte 8 (PC 0x800, R15 0x0040FF00).
  const u8 vectors[16] = {0x00, 0x00, 0x04, 0x00, 0x00, 0x40, 0xFF, 0xF0,
                          0x00, 0x00, 0x08, 0x00, 0x00, 0x40, 0xFF, 0x00};
  std::copy(std::begin(vectors), std::end(vectors), d.area0.begin());
  // Set by hand so that the check after the reset can see it being cleared.
  d.cpu.illegal_logged = true;
  d.Reset(true);
  EXPECT_EQ(d.cpu.PC, 0x400u);
  EXPECT_EQ(d.cpu.R[15], 0x0040FFF0u);
  EXPECT_EQ(d.cpu.SR, 0xF0u);
  EXPECT_FALSE(d.cpu.illegal_logged);
  d.Reset(false);
  EXPECT_EQ(d.cpu.PC, 0x800u);
  EXPECT_EQ(d.cpu.R[15], 0x0040FF00u);
}

TEST(SH7014Device, SmallRegistersAndUnhandledAddresses)
{
  TestDevice t;
  // Both addresses belong to the chip, so bits that are not kept read as 0 and nothing reaches the
  // external bus. The first register keeps only its low five bits: 0xFF reads back as 0x1F.
  t.Write8(0xFFFF8741, 0xFF);
  EXPECT_EQ(t.Read8(0xFFFF8741), 0x1F);
  t.Write8(0xFFFF8740, 0xFF);
  EXPECT_EQ(t.Read8(0xFFFF8740), 0x00);
  EXPECT_TRUE(t.external.empty());

  EXPECT_EQ(t.Read8(0xFFFF8610), 0x5A) << "no module there: the board's bus answers";
  EXPECT_EQ(t.external, (std::vector<ExternalAccess>{{'r', 8, 0xFFFF8610, 0}}));

  // With every bus member empty, a read gives all ones at the width of the access instead of
  // calling an empty function.
  t.device->external_bus = {};
  EXPECT_EQ(t.Read8(0xFFFF8610), 0xFF);
  EXPECT_EQ(t.Read32(0x00800000), 0xFFFFFFFFu);
}

TEST(SH7014Device, AccessesThatLeaveTheChipGoWholeToTheExternalBus)
{
  struct Case
  {
    const char* what;
    u32 width;
    u32 address;
    bool drop_wide_members; // read16/read32/write16/write32 empty
    std::vector<ExternalAccess> expected;
  };
  // An access that is not wholly inside the chip is logged once, with its original address and
  // width. The 32-bit read at 0x0040FFFE has two bytes in area 1 and two past its end, yet it is
  // one external read. Only an empty wide member splits it, in ascending address order.
  const Case cases[] = {
    {"32-bit straddling the end of area 1", 32, 0x0040FFFE, false, {{'r', 32, 0x0040FFFE, 0}}},
    {"16-bit straddling the end of area 0", 16, 0x0003FFFF, false, {{'r', 16, 0x0003FFFF, 0}}},
    {"16-bit register-window hole", 16, 0xFFFF8610, false, {{'r', 16, 0xFFFF8610, 0}}},
    {"16-bit without read16 falls back to bytes", 16, 0x00800000, true,
     {{'r', 8, 0x00800000, 0}, {'r', 8, 0x00800001, 0}}},
    {"32-bit without read32 falls back to two halves", 32, 0x00800000, true,
     {{'r', 8, 0x00800000, 0}, {'r', 8, 0x00800001, 0}, {'r', 8, 0x00800002, 0}, {'r', 8, 0x00800003, 0}}},
  };
  for (const Case& c : cases)
  {
    TestDevice t;
    if (c.drop_wide_members)
    {
      t.device->external_bus.read16 = nullptr;
      t.device->external_bus.read32 = nullptr;
    }
    if (c.width == 16)
      t.Read16(c.address);
    else
      t.Read32(c.address);
    EXPECT_EQ(t.external, c.expected) << c.what;
  }

  // A straddling store keeps the bytes it already stored inside and hands over the whole value.
  TestDevice t;
  // The bytes are stored most significant first: 0xA1 and 0xB2 fit in the last two bytes of area
  // 1, and the third falls outside. The external bus then gets the full value at the original
  // address, not just the remaining half.
  t.Write32(0x0040FFFE, 0xA1B2C3D4);
  EXPECT_EQ(t.device->area1[0xFFFE], 0xA1);
  EXPECT_EQ(t.device->area1[0xFFFF], 0xB2);
  EXPECT_EQ(t.external, (std::vector<ExternalAccess>{{'w', 32, 0x0040FFFE, 0xA1B2C3D4}}));

  // 32-bit access to on-chip registers is four merged byte accesses, most significant first.
  t.external.clear();
  t.Write32(0xFFFF86CC, 0xFFFFFFFF); // CHCR0
  EXPECT_EQ(t.Read32(0xFFFF86CC), 0x000BFF7Fu);
  t.Write16(0xFFFF86CE, 0x1234);
  EXPECT_EQ(t.Read32(0xFFFF86CC), 0x000B1234u) << "a half-word write replaces the low half";
  EXPECT_TRUE(t.external.empty());
}

TEST(SH7014Device, FirmwareSeesOwedCyclesWhenItReadsATimer)
{
  TestDevice t;
  t.LoadFirmware(SH2Test::LoadGuestProgram("sh7014_firmware.bin"));
  t.device->Reset(true);
  t.RunUntilSleep();

  // The start write's own cycle plus 40 NOPs; the reading instruction's cycle comes after.
  EXPECT_EQ(t.device->area1[RESULT - Arcade::SH7014::AREA1_BASE] << 8 | t.device->area1[1], 41);
  // Advancing the peripherals after every instruction would take more than 40 calls for the NOPs
  // alone.
  EXPECT_LT(t.run_calls, 6u) << "the 40 NOPs ran without calling into the peripherals";
}

TEST(SH7014Device, RegisterWriteMakesTheNextStepRunThePeripherals)
{
  TestDevice t;
  t.LoadFirmware(SH2Test::LoadGuestProgram("sh7014_firmware.bin"));
  t.device->Reset(false);
  EXPECT_EQ(t.device->cpu.PC, ROUTINE_REGISTER_WRITE);
  // Running zero cycles only recomputes next_event; with no timer or transfer active it is the
  // maximum distance.
  t.device->Run(0);
  EXPECT_EQ(t.device->next_event, Arcade::SH7014::MAX_EVENT_DISTANCE);

  t.Step();
  t.Step();
  EXPECT_EQ(t.device->next_event, Arcade::SH7014::MAX_EVENT_DISTANCE);
  // Sampled after the two instructions that precede the store, so the next step's difference
  // belongs to the store alone.
  const u64 runs = t.run_calls;
  t.Step(); // MOV.W R0,@R1 to BCR1
  EXPECT_EQ(t.run_calls, runs + 1) << "the writing step itself reaches Run";
  EXPECT_EQ(t.device->next_event, Arcade::SH7014::MAX_EVENT_DISTANCE) << "recomputed distance";
  t.RunUntilSleep();
  EXPECT_EQ(t.run_calls, runs + 1);
  EXPECT_EQ(t.Read16(0xFFFF8620), 0x210F);
}

// A callback that reaches back into the device while the peripherals advance.
struct ReentrantBoard
{
  Arcade::SH7014* device;
  u32 bytes = 0;
  // `user` is the board stored in transmit_user. SetDMARequest catches the peripherals up itself,
  // so calling it from here enters the device again while Run is still advancing it.
  static void Transmit(void* user, u8)
  {
    auto* board = static_cast<ReentrantBoard*>(user);
    board->bytes++;
    board->device->SetDMARequest(1, true);
  }
};

TEST(SH7014Device, EveryCycleReachesThePeripheralsOnceEvenWhenACallbackReentersTheDevice)
{
  struct Case
  {
    u64 owed;
    u32 run;
    bool byte_in_run_phase; // the callback fires while `run` cycles are applied
  };
  // The byte leaves 4 cycles after the channel is armed. With 10 cycles owed that falls within the
  // catch-up; with 2 owed it falls on the second of the 5 cycles being run.
  for (const Case& c : {Case{10, 5, false}, Case{2, 5, true}})
  {
    TestDevice t;
    Arcade::SH7014& d = *t.device;
    ReentrantBoard board{&d};
    d.transmit_callback = &ReentrantBoard::Transmit;
    d.transmit_user = &board;
    t.Write8(0xFFFF8240, 1);            // timer 0 free running at /1
    t.Write16(0xFFFF86B0, 1);           // DMAOR
    t.Write32(0xFFFF86C4, 0xFFFF81A3);  // DAR0 = TDR
    t.Write32(0xFFFF86C8, 1);
    t.Write32(0xFFFF86CC, 0x00000C01);  // serial requests
    t.Write8(0xFFFF81A2, 0xA0);         // TIE, TE: channel 0 armed, 4 cycles

    // Stands for cycles the core has executed but the peripherals have not yet seen.
    d.owed_cycles = c.owed;
    const u64 next = d.Run(c.run);
    EXPECT_EQ(board.bytes, 1u);
    // Timer 0 counts every cycle, so it must read 10 + 5 = 15 and 2 + 5 = 7. If the nested call
    // applied the owed cycles again, the count would be higher.
    EXPECT_EQ(t.Read16(0xFFFF8266), c.owed + c.run) << "owed " << c.owed;
    EXPECT_EQ(next == 0, c.byte_in_run_phase) << "a write during the run phase defers the next event";
  }

  // SetDMARequest first brings the peripherals up to date.
  TestDevice t;
  t.Write8(0xFFFF8240, 1);
  t.device->owed_cycles = 30;
  // The line is already low, yet the call still hands over the 30 owed cycles and zeroes
  // next_event.
  t.device->SetDMARequest(0, false);
  EXPECT_EQ(t.device->owed_cycles, 0u);
  EXPECT_EQ(t.device->next_event, 0u);
  EXPECT_EQ(t.Read16(0xFFFF8266), 30);
}

TEST(SH7014Device, DMARequestOnAChannelOtherThanZeroOrOneIsIgnored)
{
  TestDevice t;
  // The buffers start zeroed and are compared in full; the tails beyond the saved state are equal
  // in both.
  std::vector<u8> before(1 << 20), after(1 << 20);
  StateWrapper a(before.data(), before.size(), StateWrapper::Mode::Write, 1);
  ASSERT_TRUE(t.device->DoState(a));
  t.device->SetDMARequest(2, true);
  StateWrapper b(after.data(), after.size(), StateWrapper::Mode::Write, 1);
  ASSERT_TRUE(t.device->DoState(b));
  EXPECT_EQ(before, after);
}

// Trims the buffer to the bytes actually written, so two results compare equal only if both length
// and contents match. The 1 MiB buffer has to hold the whole state.
std::vector<u8> SaveState(Arcade::SH7014& device)
{
  std::vector<u8> buffer(1 << 20);
  StateWrapper sw(buffer.data(), buffer.size(), StateWrapper::Mode::Write, 1);
  EXPECT_TRUE(device.DoState(sw));
  buffer.resize(sw.GetPosition());
  return buffer;
}

TEST(SH7014Device, StateRoundTripMidTransferContinuesIdentically)
{
  TestDevice original;
  Arcade::SH7014& d = *original.device;
  d.area1[0] = 0xBE;
  d.area1[1] = 0xEF;
  original.Write16(0xFFFF86B0, 1);            // DMAOR
  original.Write32(0xFFFF86D0, 0x00400000);   // SAR1
  original.Write32(0xFFFF86D4, 0x00401000);   // DAR1
  original.Write32(0xFFFF86D8, 10);           // DMATCR1
  original.Write32(0xFFFF86DC, 0x0000400D);   // CHCR1
  original.Write16(0xFFFF834C, 0x0300);       // IPRC: channel 1 end at 3
  d.SetDMARequest(1, true);
  // A word moves every 2 cycles, so 7 cycles complete three. The saved state must therefore carry
  // the countdown of the fourth, not just the registers.
  original.Tick(7); // three units moved, the fourth pending with one cycle to go

  const std::vector<u8> state = SaveState(d);
  TestDevice restored;
  StateWrapper sw(const_cast<u8*>(state.data()), state.size(), StateWrapper::Mode::Read, 1);
  ASSERT_TRUE(restored.device->DoState(sw));
  EXPECT_EQ(SaveState(*restored.device), state);

  // Ten units need 20 cycles in total; after 7 + 20 both devices are past the end and the end
  // interrupt is up.
  original.Tick(20);
  restored.Tick(20);
  EXPECT_EQ(SaveState(*restored.device), SaveState(d));
  EXPECT_EQ(original.Read32(0xFFFF86D8), 0u);
  EXPECT_EQ(d.cpu.interrupt_vector, 76);
}

TEST(SH7014Device, ForeignStateIsRejectedAtTheMarkerAndChangesNothing)
{
  std::vector<u8> foreign(4096);
  {
    StateWrapper sw(foreign.data(), foreign.size(), StateWrapper::Mode::Write, 1);
    // A different marker followed by 400 bytes of filler. Had any of the filler been loaded, the
    // state comparison at the end would differ.
    ASSERT_TRUE(sw.DoMarker("MN10200"));
    u32 filler = 0x12345678;
    for (int i = 0; i < 100; i++)
      sw.Do(&filler);
  }

  TestDevice t;
  // Non-default values, so that a failed load which cleared the device would show up too.
  t.device->area0[0] = 0x42;
  t.device->cpu.PC = 0x1234;
  const std::vector<u8> before = SaveState(*t.device);
  StateWrapper sw(foreign.data(), foreign.size(), StateWrapper::Mode::Read, 1);
  EXPECT_FALSE(t.device->DoState(sw));
  EXPECT_EQ(SaveState(*t.device), before);
}

} // namespace
