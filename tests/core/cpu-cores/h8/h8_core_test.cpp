// The H8/300H machine: stopping, PC checks, memory masking, exception frames, the
// built-in register hooks, the fetch window and save states.
#include "h8_test_bus.h"

#include "common/state_wrapper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

using H8Test::Access;
using H8Test::Bus;

// Adds 1 to the low byte of ER0, so the tests below can read from `er[0]` how often an instruction
// has run.
constexpr u8 INC_B_R0L[] = {0x0A, 0x08};

void PutBytes(Bus& bus, u32 address, std::initializer_list<u8> bytes)
{
  for (u8 b : bytes)
    bus.Put8(address++, b);
}

// `states` starts at 7 because a step that cleared it before noticing the error would leave 0. The
// empty log shows that nothing was fetched either.
TEST(H8Core, StoppedCoreDoesNotEvenZeroStates)
{
  Bus bus;
  PutBytes(bus, 0x100, {INC_B_R0L[0], INC_B_R0L[1]});
  bus.core->pc = 0x100;
  bus.core->states = 7;
  bus.core->error_code = H8Core::InvalidInstruction;
  bus.core->Step();
  EXPECT_EQ(bus.core->states, 7u);
  EXPECT_EQ(bus.core->pc, 0x100u);
  EXPECT_EQ(bus.core->er[0], 0u);
  EXPECT_TRUE(bus.log.empty());
}

TEST(H8Core, InvalidPCStillRunsThatInstructionOnce)
{
  struct Case
  {
    bool normal;
    u32 pc;
  };
  // The PCs are bad in different ways: 0x80000 is above the advanced-mode limit, 0x10000 is above
  // the 16-bit range of normal mode, and 0x101 and 0x0FFF1 are odd.
  for (const Case c : {Case{false, 0x80000}, Case{false, 0x101}, Case{true, 0x10000}, Case{true, 0x0FFF1}})
  {
    SCOPED_TRACE(c.pc);
    Bus bus(c.normal);
    // The fetch uses the masked address, so the instruction has to be placed there: in normal mode
    // PC 0x10000 fetches from 0x0000.
    PutBytes(bus, c.pc & bus.core->AddressMask(), {INC_B_R0L[0], INC_B_R0L[1]});
    bus.core->pc = c.pc;
    bus.core->Step();
    EXPECT_EQ(bus.core->error_code, H8Core::InvalidPC);
    EXPECT_EQ(bus.core->er[0], 1u) << "the instruction at the bad PC runs";
    const u32 pc_after = bus.core->pc;
    bus.core->Step();
    EXPECT_EQ(bus.core->er[0], 1u) << "the next step does nothing";
    EXPECT_EQ(bus.core->pc, pc_after);
  }

  Bus bus;
  PutBytes(bus, 0x7FFFE, {INC_B_R0L[0], INC_B_R0L[1]});
  bus.core->pc = 0x7FFFE;
  bus.core->Step();
  EXPECT_EQ(bus.core->error_code, H8Core::None) << "0x7FFFE is the last valid advanced-mode PC";
}

TEST(H8Core, EmptyDispatchSlotsAreUnimplemented)
{
  for (const u8 opcode : {0x57, 0x5F, 0x7B})
  {
    Bus bus;
    PutBytes(bus, 0x100, {opcode, 0x00});
    bus.core->pc = 0x100;
    bus.core->Step();
    EXPECT_EQ(bus.core->error_code, H8Core::Unimplemented) << int(opcode);
    EXPECT_EQ(bus.core->pc, 0x102u) << "the PC is past the opcode word";
    EXPECT_NE(bus.core->error_line, 0u);
  }
}

// The second byte of a word at 0xFFFF comes from 0x0000, not 0x10000, so the mask applies to each
// byte address and not just to the first. The read and the write cost 2 states each, which gives
// the 4 at the end.
TEST(H8Core, NormalModeWordAccessWrapsEachByte)
{
  Bus bus(true);
  bus.Put8(0xFFFF, 0x12);
  bus.Put8(0x0000, 0x34);
  EXPECT_EQ(bus.core->ReadMemory16(0xFFFF), 0x1234);
  bus.core->WriteMemory16(0xFFFF, 0xABCD);
  const std::vector<Access> expected = {
    {'r', 0xFFFF, 0x12}, {'r', 0x0000, 0x34}, {'w', 0xFFFF, 0xAB}, {'w', 0x0000, 0xCD}};
  EXPECT_EQ(bus.log, expected);
  EXPECT_EQ(bus.core->states, 4u);
}

// The frame takes 4 bytes in both modes, CCR first and then a 24-bit PC, whose top byte is 0 in
// normal mode. Vector 5 is read from 5 * 4 = 0x14 in advanced mode and from 5 * 2 = 0x0A in normal
// mode. The states fit 2 per word moved plus 4: four words give 12, three give 10.
TEST(H8Core, ExceptionFrameAndReturnInBothModes)
{
  struct Case
  {
    bool normal;
    u32 er7_before;
    std::vector<Access> frame;
    u32 handler;
    u32 er7_in_handler;
    u32 states;
    u32 er7_after_rte;
  };
  const Case cases[] = {
    {false, 0x2000,
     {{'w', 0x1FFC, 0x05}, {'w', 0x1FFD, 0x01}, {'w', 0x1FFE, 0x23}, {'w', 0x1FFF, 0x46},
      {'r', 0x14, 0xEE}, {'r', 0x15, 0x03}, {'r', 0x16, 0x45}, {'r', 0x17, 0x60}},
     0x034560, 0x1FFC, 12, 0x2000},
    {true, 0x00012000,
     {{'w', 0x1FFC, 0x05}, {'w', 0x1FFD, 0x00}, {'w', 0x1FFE, 0x23}, {'w', 0x1FFF, 0x46},
      {'r', 0x0A, 0x45}, {'r', 0x0B, 0x60}},
     0x4560, 0x1FFC, 10, 0x2000},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.normal ? "normal" : "advanced");
    Bus bus(c.normal);
    // The 0xEE in the top byte of the advanced vector must be ignored, leaving 0x034560 as the
    // handler.
    PutBytes(bus, 0x14, {0xEE, 0x03, 0x45, 0x60});
    PutBytes(bus, 0x0A, {0x45, 0x60});
    PutBytes(bus, c.handler, {0x56, 0x70}); // RTE
    // Normal mode starts with 0x00012000 to show that the upper half of ER7 is lost: the stack
    // works at 0x1FFC, and after RTE the register holds 0x2000.
    bus.core->er[7] = c.er7_before;
    bus.core->pc = c.normal ? 0x2346 : 0x012346;
    bus.core->ccr = 0x05;
    bus.core->sleeping = 1;

    // Entry sets bit 7 of CCR and keeps the rest, 0x05 becoming 0x85, and it wakes a sleeping
    // core. The saved copy is still 0x05, which is what RTE brings back.
    ASSERT_TRUE(bus.core->EnterException(5));
    EXPECT_EQ(bus.log, c.frame);
    EXPECT_EQ(bus.core->pc, c.handler);
    EXPECT_EQ(bus.core->er[7], c.er7_in_handler);
    EXPECT_EQ(bus.core->ccr, 0x85);
    EXPECT_EQ(bus.core->states, c.states);
    EXPECT_EQ(bus.core->sleeping, 0);

    bus.core->Step();
    EXPECT_EQ(bus.core->error_code, H8Core::None);
    EXPECT_EQ(bus.core->pc, c.normal ? 0x2346u : 0x012346u);
    EXPECT_EQ(bus.core->ccr, 0x05);
    EXPECT_EQ(bus.core->er[7], c.er7_after_rte);
    EXPECT_EQ(bus.core->states, 10u);
  }
}

// The refusal has to come before any side effect: PC, stack pointer, states and log are all
// checked to be as they were.
TEST(H8Core, ExceptionVectorAboveTableIsRefused)
{
  Bus bus;
  bus.core->pc = 0x1234;
  bus.core->er[7] = 0x2000;
  bus.core->states = 3;
  EXPECT_FALSE(bus.core->EnterException(64));
  EXPECT_EQ(bus.core->pc, 0x1234u);
  EXPECT_EQ(bus.core->er[7], 0x2000u);
  EXPECT_EQ(bus.core->states, 3u);
  EXPECT_TRUE(bus.log.empty());
}

// Advanced mode reads a four-byte vector and drops its top byte, here 0xAB; normal mode reads two
// bytes. CCR goes from 0x01 to 0x81, so reset sets bit 7 without clearing C.
TEST(H8Core, ResetLoadsThePCFromTheVectorAndSetsDefaults)
{
  Bus advanced;
  PutBytes(advanced, 0, {0xAB, 0x01, 0x23, 0x44});
  advanced.core->ccr = 0x01;
  advanced.core->Reset();
  EXPECT_EQ(advanced.core->pc, 0x012344u);
  EXPECT_EQ(advanced.core->ccr, 0x81);
  EXPECT_EQ(advanced.core->onchip[0xFF9C], 0x84);
  EXPECT_EQ(advanced.core->onchip[0xF0FF], 0xFF);
  EXPECT_EQ(advanced.core->onchip[0xFFBF], 0x3F);

  Bus normal(true);
  PutBytes(normal, 0, {0x12, 0x34});
  normal.core->Reset();
  EXPECT_EQ(normal.core->pc, 0x1234u);
}

// The built-in image with no callbacks: read-only ranges and the register hooks.
class H8BuiltIn : public ::testing::Test
{
protected:
  // The reset puts the register defaults in place. With no bus attached, accesses reach the core's
  // own `onchip` image and its register hooks.
  H8BuiltIn() : core(std::make_unique<H8Core>()) { core->Reset(); }

  u8 Read(u32 address) { return core->ReadMemory8(address); }
  void Write(u32 address, u8 value) { core->WriteMemory8(address, value); }

  std::unique_ptr<H8Core> core;
};

TEST_F(H8BuiltIn, WritesOutsideTheWritableRangesAreDropped)
{
  struct Case
  {
    u32 address;
    bool stored;
  };
  // The addresses sit on the edges of the ranges: 0xF01F is refused and 0xF020 accepted, as are
  // 0xF77F and 0xF780.
  for (const Case c : {Case{0x1000, false}, Case{0xF01F, false}, Case{0xF020, true}, Case{0xF100, false},
                       Case{0xF77F, false}, Case{0xF780, true}, Case{0xFF00, true}})
  {
    Write(c.address, 0x5A);
    // Looks at the image directly, so that a read hook cannot influence the result.
    EXPECT_EQ(core->onchip[c.address], c.stored ? 0x5A : 0x00) << std::hex << c.address;
  }
  EXPECT_EQ(Read(0x10000), 0xFF) << "nothing answers above 0xFFFF";
  Write(0x10000, 0x00);
  EXPECT_EQ(Read(0x10000), 0xFF);
  EXPECT_EQ(core->onchip[0x0000], 0x00);
}

TEST_F(H8BuiltIn, SerialControlBitsClearOnlyByWritingZero)
{
  core->onchip[0xF0E4] = 0xFF;
  Write(0xF0E4, 0xFF);
  EXPECT_EQ(core->onchip[0xF0E4], 0xFF);
  Write(0xF0E4, 0x00);
  // Of the stored 0xFF, bits 0 to 3 and 6 are cleared by the zero write, which leaves 0x80 + 0x20
  // + 0x10 = 0xB0. Reading then adds 0x0E on the way out.
  EXPECT_EQ(core->onchip[0xF0E4], 0xB0) << "bits 4, 5 and 7 stay";
  EXPECT_EQ(Read(0xF0E4), 0xBE) << "bits 1-3 always read as 1";
}

TEST_F(H8BuiltIn, WatchdogRegisters)
{
  // The tests set up registers through `onchip` because Write would run the hooks being tested.
  core->onchip[0xFF9A] = 0x00;
  core->onchip[0xFF9C] = 0x00;
  EXPECT_EQ(Read(0xFF9C), 0x80) << "bit 7 reads set while FF9A bit 5 is clear";

  core->onchip[0xFF9A] = 0x20;
  Write(0xFF9C, 0x05);
  EXPECT_EQ(core->onchip[0xFF9C], 0x85) << "bit 7 is forced while FF9A bit 5 is set";
  Write(0xFF9B, 0x33);
  // 0x85 without bits 7 and 2 is 0x01. The write to FF9B therefore stores its own value and also
  // changes FF9C.
  EXPECT_EQ(core->onchip[0xFF9C], 0x01) << "bits 7 and 2 cleared";
  EXPECT_EQ(core->onchip[0xFF9B], 0x33);

  core->onchip[0xFF9C] = 0x40;
  core->onchip[0xFF9A] = 0x10;
  // The value is not needed; the read is made for its side effect on FF9C.
  Read(0xFF9D);
  EXPECT_EQ(core->onchip[0xFF9C], 0x00) << "reading FF9D with FF9A bit 4 clears bit 6";
}

TEST_F(H8BuiltIn, ConverterRunsTheSelectedSlot)
{
  // Static because the slot's callback is a lambda without captures, which cannot reach a local
  // variable. It is set to zero by hand since a static keeps its value if the test is repeated in
  // the same process.
  static u32 calls;
  calls = 0;
  int user = 0;
  // Slot 1 belongs to channel 5: the slots start at channel 4, and channel 6 below finds slot 2
  // empty.
  core->converter_slots[1] = {[](void*) -> u16 {
                                calls++;
                                return 0x3FF;
                              },
                              &user};

  Write(0xFFBE, 0x35);
  EXPECT_EQ(core->onchip[0xFFBE] & 0x0F, 0x05) << "channels 4-9 replace the low nibble";
  // The low nibble 2 is outside 4 to 9, so the selected channel 5 stays. Bits 4 to 6 are taken
  // from the new value and are again 3, giving 0x35.
  Write(0xFFBE, 0x32);
  EXPECT_EQ(core->onchip[0xFFBE], 0x35) << "another value replaces bits 4-6 only";

  // Writing with bit 7 set runs the conversion within the write itself. The result 0x3FF is split
  // into 0x03 in FFBC and 0xFF in FFBD.
  Write(0xFFBF, 0x83);
  EXPECT_EQ(calls, 1u);
  EXPECT_EQ(core->onchip[0xFFBC], 0x03);
  EXPECT_EQ(core->onchip[0xFFBD], 0xFF);
  EXPECT_EQ(core->onchip[0xFFBF], 0x03) << "stored with bit 7 clear";
  Write(0xFFBC, 0x00);
  EXPECT_EQ(core->onchip[0xFFBC], 0x03) << "the result registers ignore writes";

  Write(0xFFBE, 0x06); // channel 6: empty slot
  // An empty slot converts to 0 and overwrites the earlier result, so no stale reading is left
  // behind.
  Write(0xFFBF, 0x80);
  EXPECT_EQ(core->onchip[0xFFBC], 0x00);
  EXPECT_EQ(core->onchip[0xFFBD], 0x00);
  core->onchip[0xFFBF] = 0xFF;
  EXPECT_EQ(Read(0xFFBF), 0x7F);
}

TEST_F(H8BuiltIn, PinsAndAttachedDevices)
{
  static std::vector<std::pair<int, bool>> driven;
  driven.clear();
  int user = 0;
  core->pin_inputs[0] = {[](void*) { return true; }, &user};
  core->pin_inputs[1] = {[](void*) { return true; }, nullptr}; // no user: the stored bit stays
  core->pin_inputs[8] = {[](void*) { return true; }, &user};
  core->pin_outputs[0] = {[](void*, bool level) { driven.emplace_back(0, level); }, &user};
  core->pin_outputs[2] = {[](void*, bool level) { driven.emplace_back(2, level); }, &user};

  // Slot 0 drives bit 0 high, turning 0xF0 into 0xF1. Slot 1 would turn it into 0xF3 if its
  // missing user pointer did not disable it.
  core->onchip[0xFFD4] = 0xF0;
  EXPECT_EQ(Read(0xFFD4), 0xF1);
  core->onchip[0xFFDB] = 0x00;
  EXPECT_EQ(Read(0xFFDB), 0x10) << "slot 8 is bit 4 of FFDB";
  // 0x05 has bits 0 and 2 set, and those are the two slots with an output handler, so each is
  // called once with true, in ascending order.
  Write(0xFFD4, 0x05);
  EXPECT_EQ(core->onchip[0xFFD4], 0x05);
  EXPECT_EQ(driven, (std::vector<std::pair<int, bool>>{{0, true}, {2, true}}));
  Write(0xFFDE, 0x3F);
  EXPECT_EQ(core->onchip[0xFFDE], 0x00) << "FFDE ignores writes";

  static std::vector<u8> sent;
  sent.clear();
  // The first function fills in the byte for a read of F0E9, and the second receives the byte
  // written to F0EB. `device_count` is raised as well, so that the core takes the entry as
  // attached.
  core->attached_devices[0] = {[](H8AttachedDevice*, u8* reg) { *reg = 0x42; },
                               [](H8AttachedDevice*, u8*, u8 value) { sent.push_back(value); }, nullptr};
  core->device_count = 1;
  EXPECT_EQ(Read(0xF0E9), 0x42);
  Write(0xF0EB, 0x99);
  EXPECT_EQ(sent, std::vector<u8>{0x99});
  EXPECT_EQ(core->onchip[0xF0EB], 0x00) << "the transmit register is not stored";
}

TEST(H8Core, FetchWindowServesOnlyWholeInstructionWords)
{
  Bus bus;
  PutBytes(bus, 0x100, {0x0A, 0x08, 0x0A, 0x08, 0x0A, 0x08});
  bus.core->fetch_window = bus.ram.data() + 0x100;
  bus.core->fetch_base = 0x100;
  // The window covers 0x100 to 0x102. The word at 0x100 fits and leaves no log entry; the word at
  // 0x102 needs 0x103 too, so both of its bytes go through the callbacks. Either way the
  // instruction costs 2 states.
  bus.core->fetch_size = 3; // the second word straddles the end of the window
  bus.core->pc = 0x100;
  bus.core->Step();
  EXPECT_TRUE(bus.log.empty());
  EXPECT_EQ(bus.core->states, 2u);
  bus.core->Step();
  const std::vector<Access> expected = {{'r', 0x102, 0x0A}, {'r', 0x103, 0x08}};
  EXPECT_EQ(bus.log, expected);
  EXPECT_EQ(bus.core->states, 2u);
  EXPECT_EQ(bus.core->er[0] & 0xFF, 2u);
}

// Page windows over a bus's RAM: none, read-only or read-write in turn, so that accesses
// meet every kind of page boundary; every other page quiet (the bus's reads have no effect).
struct Windows
{
  // The core is given raw pointers to these three arrays, so a Windows object must stay alive for
  // as long as its core is stepped or accessed.
  std::vector<u8*> read = std::vector<u8*>(H8Core::NUM_PAGES);
  std::vector<u8*> write = std::vector<u8*>(H8Core::NUM_PAGES);
  std::vector<u8> quiet = std::vector<u8>(H8Core::NUM_PAGES);

  explicit Windows(Bus& bus)
  {
    for (u32 page = 0; page < H8Core::NUM_PAGES; page++)
    {
      u8* const base = bus.ram.data() + page * H8Core::PAGE_SIZE;
      // By page number modulo 3, 0 has no window, 1 is read-only and 2 is read-write. Quiet pages
      // are the even ones, so all six combinations occur within pages 0 to 5.
      read[page] = (page % 3 != 0) ? base : nullptr;
      write[page] = (page % 3 == 2) ? base : nullptr;
      quiet[page] = (page % 2 == 0) ? 1 : 0;
    }
    bus.core->read_pages = read.data();
    bus.core->write_pages = write.data();
    bus.core->quiet_read_pages = quiet.data();
  }
};

// Only a plain store lying wholly in quiet pages skips its read; states and flags are the same.
TEST(H8Core, StoresSkipTheirReadOnlyInQuietPages)
{
  constexpr u32 P = H8Core::PAGE_SIZE;
  struct Case
  {
    const char* name;
    u32 address;
    std::initializer_list<u8> op;
    std::string_view quiet_log, plain_log;
  };
  // Each letter of a log is one byte access. The long store at 2 * P - 2 has two bytes in quiet
  // page 1 and two in page 2, which is not quiet, so it keeps all four reads. BSET keeps its read
  // even in a quiet page because it needs the old value.
  const Case cases[] = {
    {"mov.b r0l,@er1 quiet", P + 4, {0x68, 0x98}, "w", "rw"},
    {"mov.b r0l,@er1 not quiet", 2 * P + 4, {0x68, 0x98}, "rw", "rw"},
    {"mov.w r0,@er1 quiet", P + 6, {0x69, 0x90}, "ww", "rrww"},
    {"mov.l er0,@er1 quiet", P + 8, {0x01, 0x00, 0x69, 0x90}, "wwww", "rrrrwwww"},
    {"mov.l er0,@er1 into a page not quiet", 2 * P - 2, {0x01, 0x00, 0x69, 0x90}, "rrrrwwww", "rrrrwwww"},
    {"bset #0,@er1 quiet", P + 12, {0x7D, 0x10, 0x70, 0x00}, "rw", "rw"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    u32 states[2] = {};
    u8 ccr[2] = {};
    for (const bool quiet : {true, false})
    {
      Bus bus;
      std::vector<u8> pages(H8Core::NUM_PAGES);
      // Page 1 alone is quiet; the code in page 0 and the target in page 2 are not.
      pages[1] = 1;
      if (quiet)
        bus.core->quiet_read_pages = pages.data();
      // mov.l #0x80000044,er0; mov.l #address,er1; the store
      PutBytes(bus, 0x100, {0x7A, 0x00, 0x80, 0x00, 0x00, 0x44, 0x7A, 0x01, static_cast<u8>(c.address >> 24),
                            static_cast<u8>(c.address >> 16), static_cast<u8>(c.address >> 8),
                            static_cast<u8>(c.address)});
      PutBytes(bus, 0x10C, c.op);
      // Code is fetched through the window and so stays out of the log, which then holds nothing
      // but the data accesses of the store.
      bus.core->fetch_window = bus.ram.data();
      bus.core->fetch_base = 0;
      bus.core->fetch_size = P;
      bus.core->pc = 0x100;
      // Two steps load ER0 and ER1, and the log is cleared before the store so that its accesses
      // stand alone. The two loads take 6 bytes each, which puts the store at 0x10C.
      bus.core->Step();
      bus.core->Step();
      bus.log.clear();
      bus.core->Step();
      ASSERT_EQ(bus.core->error_code, H8Core::None);
      std::string kinds;
      for (const Access& access : bus.log)
        kinds += access.kind;
      EXPECT_EQ(kinds, quiet ? c.quiet_log : c.plain_log) << (quiet ? "quiet" : "plain");
      // The bool serves as the index: element 1 is the quiet run and element 0 the plain one.
      // Skipping the read must not alter timing or flags.
      states[quiet] = bus.core->states;
      ccr[quiet] = bus.core->ccr;
    }
    EXPECT_EQ(states[1], states[0]);
    EXPECT_EQ(ccr[1], ccr[0]);
  }
}

TEST(H8Core, DataWindowsTakeWholeAccessesAndLeaveTheRestToTheCallbacks)
{
  Bus bus;
  const Windows windows(bus);
  constexpr u32 P = H8Core::PAGE_SIZE;
  bus.Put32(2 * P - 2, 0x11223344); // read-only page 1, then read-write page 2
  bus.Put32(P - 2, 0x55667788);     // callback page 0, then page 1
  H8Core& core = *bus.core;

  // A straddling access goes byte by byte, each byte through its own page.
  EXPECT_EQ(core.ReadMemory32(2 * P - 2), 0x11223344u);
  // Pages 1 and 2 both have read windows, so even a read across their border never reaches the
  // bus. The next read starts in page 0, which has none, and logs exactly its two bytes there.
  EXPECT_TRUE(bus.log.empty());
  EXPECT_EQ(core.ReadMemory32(P - 2), 0x55667788u);
  const std::vector<Access> page0 = {{'r', P - 2, 0x55}, {'r', P - 1, 0x66}};
  EXPECT_EQ(bus.log, page0);
  bus.log.clear();

  core.states = 0;
  EXPECT_EQ(core.ReadMemory16(P + 4), 0x0000u);
  core.WriteMemory32(2 * P + 8, 0xA1B2C3D4);
  core.WriteMemory16(P + 4, 0xBEEF); // read-only page: the callbacks write
  // The word read costs 2 states, the long write 4 and the word write 2, whether a window or the
  // callbacks served them.
  EXPECT_EQ(core.states, 2u + 4u + 2u);
  EXPECT_EQ(bus.Get32(2 * P + 8), 0xA1B2C3D4u);
  const std::vector<Access> readonly = {{'w', P + 4, 0xBE}, {'w', P + 5, 0xEF}};
  EXPECT_EQ(bus.log, readonly);
}

// Each test program, then the pseudo-random bytes after it taken as code, runs the same with the
// windows as through the callbacks alone: registers, flags, states and all of memory.
TEST(H8Core, DataWindowsRunProgramsLikeTheCallbacks)
{
  for (const char* name : {"h8_alu", "h8_memory", "h8_branch", "h8_forms", "h8_branch_normal"})
  {
    SCOPED_TRACE(name);
    const bool normal = std::string_view(name).ends_with("normal");
    auto callbacks = std::make_unique<Bus>(normal);
    auto windowed = std::make_unique<Bus>(normal);
    // A fixed seed gives the same bytes on each run, so a failure can be reproduced. Both buses
    // get the same fill, and the program is loaded over it afterwards.
    u32 x = 0x2545F491u;
    for (u32 i = 0; i < Bus::RAM_SIZE; i++)
    {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      callbacks->ram[i] = windowed->ram[i] = static_cast<u8>(x);
    }
    callbacks->LoadProgram(name);
    windowed->LoadProgram(name);
    const Windows windows(*windowed);

    u64 states_callbacks = 0, states_windowed = 0;
    // The run ends at the first error of the callback core or after 20000 steps, since random
    // bytes executed as code may loop without end.
    for (u32 i = 0; i < 20000 && callbacks->core->error_code == H8Core::None; i++)
    {
      callbacks->core->Step();
      windowed->core->Step();
      states_callbacks += callbacks->core->states;
      states_windowed += windowed->core->states;
      // Comparing the PC at each step stops the test close to where the two cores part; the
      // remaining state is compared once at the end.
      ASSERT_EQ(windowed->core->pc, callbacks->core->pc) << "step " << i;
    }
    EXPECT_EQ(states_windowed, states_callbacks);
    EXPECT_EQ(windowed->core->error_code, callbacks->core->error_code);
    EXPECT_EQ(windowed->core->ccr, callbacks->core->ccr);
    EXPECT_TRUE(std::equal(std::begin(windowed->core->er), std::end(windowed->core->er), callbacks->core->er));
    EXPECT_TRUE(windowed->ram == callbacks->ram);
    EXPECT_EQ(std::memcmp(windowed->core->onchip, callbacks->core->onchip, sizeof(H8Core::onchip)), 0);
  }
}

// The buffer is larger than a state, which is mainly the 0x10000-byte image, and is then cut to
// the bytes written. The exact length matters to the truncation case below, which removes just the
// last byte.
std::vector<u8> SaveState(H8Core& core)
{
  std::vector<u8> buffer(0x20000);
  StateWrapper sw(buffer.data(), buffer.size(), StateWrapper::Mode::Write, 1);
  EXPECT_TRUE(core.DoState(sw));
  buffer.resize(sw.GetPosition());
  return buffer;
}

bool LoadState(H8Core& core, std::vector<u8>& buffer)
{
  StateWrapper sw(buffer.data(), buffer.size(), StateWrapper::Mode::Read, 1);
  return core.DoState(sw);
}

// Marker (length + text), PC, CCR, ER0-ER7, IR, the image.
constexpr size_t ERROR_CODE_OFFSET = 4 + 6 + 4 + 1 + 32 + 2 + 0x10000;

// The fields get different values, and each ER register its own pattern up to 0x77777777 in ER7,
// so a field restored into the wrong place is noticed.
TEST(H8CoreState, RoundTripRestoresTheCore)
{
  auto saved = std::make_unique<H8Core>();
  saved->pc = 0x012346;
  saved->ccr = 0x8A;
  for (u32 i = 0; i < 8; i++)
    saved->er[i] = 0x11111111u * i;
  saved->ir = 0x5470;
  saved->onchip[0xFFBF] = 0x3F;
  saved->error_line = 99;
  saved->states = 12;
  saved->reserved[1].count = 8;
  saved->sleeping = 1;
  std::vector<u8> buffer = SaveState(*saved);

  auto loaded = std::make_unique<H8Core>();
  ASSERT_TRUE(LoadState(*loaded, buffer));
  EXPECT_EQ(loaded->pc, 0x012346u);
  EXPECT_EQ(loaded->ccr, 0x8A);
  EXPECT_EQ(loaded->er[7], 0x77777777u);
  EXPECT_EQ(loaded->ir, 0x5470);
  EXPECT_EQ(loaded->onchip[0xFFBF], 0x3F);
  EXPECT_EQ(loaded->error_line, 99u);
  EXPECT_EQ(loaded->states, 12u);
  EXPECT_EQ(loaded->reserved[1].count, 8u);
  EXPECT_EQ(loaded->sleeping, 1);
}

// Each case damages a good state in one way and loads it into a core whose PC is 0x100. The source
// has 0x2000, so a PC changed before the state was rejected would show.
TEST(H8CoreState, DamagedStatesAreRejectedWithThePCUnchanged)
{
  auto source = std::make_unique<H8Core>();
  source->pc = 0x2000;
  const std::vector<u8> good = SaveState(*source);

  struct Case
  {
    const char* what;
    size_t offset;
    u8 value;
    size_t truncate_to;
  };
  const Case cases[] = {
    {"error code 6", ERROR_CODE_OFFSET, 6, 0},
    {"reserved count 9", ERROR_CODE_OFFSET + 12 + 8, 9, 0},
    {"wrong marker", 4, 'X', 0},
    {"truncated", 0, 0, good.size() - 1},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    std::vector<u8> buffer = good;
    // A `truncate_to` of 0 means the case overwrites one byte; otherwise the buffer is shortened
    // and `offset` and `value` are not used.
    if (c.truncate_to)
      buffer.resize(c.truncate_to);
    else
      buffer[c.offset] = c.value;
    auto core = std::make_unique<H8Core>();
    core->pc = 0x100;
    EXPECT_FALSE(LoadState(*core, buffer));
    EXPECT_EQ(core->pc, 0x100u);
  }

  std::vector<u8> buffer = good;
  // Together with the rejected 6 above, this pins the upper limit of the error code at exactly 5.
  buffer[ERROR_CODE_OFFSET] = 5;
  auto core = std::make_unique<H8Core>();
  EXPECT_TRUE(LoadState(*core, buffer)) << "error code 5 is still accepted";
  EXPECT_EQ(core->pc, 0x2000u);
}

// The record is 8 + 4 + 2 = 14 bytes, with multi-byte fields stored low byte first: `pending`
// begins with 0x08 and 0x6655 ends the record as 0x55, 0x66. A change of field order or width
// would break existing states and fails here.
TEST(H8CoreState, InterruptRecordFieldOrder)
{
  H8InterruptState state{0x0102030405060708ull, 0x11, 0x22, 0x33, 0x44, 0x6655};
  std::vector<u8> buffer(32);
  StateWrapper writer(buffer.data(), buffer.size(), StateWrapper::Mode::Write, 1);
  ASSERT_TRUE(state.DoState(writer));
  ASSERT_EQ(writer.GetPosition(), 14u);
  const std::vector<u8> expected = {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
  EXPECT_EQ(std::vector<u8>(buffer.begin(), buffer.begin() + 14), expected);

  H8InterruptState loaded{};
  StateWrapper reader(buffer.data(), 14, StateWrapper::Mode::Read, 1);
  ASSERT_TRUE(loaded.DoState(reader));
  EXPECT_EQ(loaded.pending, state.pending);
  EXPECT_EQ(loaded.ipr, 0x6655);

  // One byte less than the record leaves the last field incomplete, and the load has to report
  // that.
  StateWrapper short_reader(buffer.data(), 13, StateWrapper::Mode::Read, 1);
  EXPECT_FALSE(loaded.DoState(short_reader));
}

} // namespace
