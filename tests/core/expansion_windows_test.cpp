// Routing of expansion-window accesses to the installed board family, the windows' own
// registers, and the stop of the machine on an unemulated SCSI command.

#include "peripheral_fixture.h"
#include "support/host_error_reports.h"
#include "support/log_recorder.h"

#include "core/expansion_windows.h"
#include "core/system.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <string>
#include <vector>

namespace {

using Bus::MemoryAccessSize;

// ---- Recording board doubles: every hook appends "Name(args)" to the call list ----

std::vector<std::string> s_calls;
bool s_claim = true; // answer of the hooks that may decline

// The templated hooks log through these two forms and the tests compare the text as a whole: size
// in decimal, offset in six hex digits and, for a write, the value in eight, as in
// "ZN.ReadEXP1(4,001234)". A change of format breaks the expected strings.
void Record(const char* name, u32 size, u32 offset)
{
  s_calls.push_back(fmt::format("{}({},{:06X})", name, size, offset));
}
void Record(const char* name, u32 size, u32 offset, u32 value)
{
  s_calls.push_back(fmt::format("{}({},{:06X},{:08X})", name, size, offset, value));
}

// Read hooks return this with the offset OR-ed in, so a result shows both that the hook's answer
// came through and which offset it saw: 0x001234 gives 0x5A5A1234.
constexpr u32 HOOK_VALUE = 0x5A5A0000;

// With the name as a template argument each instantiation is a separate plain function that knows
// its own name, so a bare function pointer in a hook table is enough. The names have to be named
// arrays, since a string literal cannot be a template argument.
template<const char* name>
u32 ReadHook(u32 size, u32 offset)
{
  Record(name, size, offset);
  return HOOK_VALUE | offset;
}
template<const char* name>
void WriteHook(u32 size, u32 offset, u32 value)
{
  Record(name, size, offset, value);
}
template<const char* name>
bool ClaimingWriteHook(u32 size, u32 offset, u32 value)
{
  // Recorded before the answer is given, so a hook that declines still shows up as having been
  // asked.
  Record(name, size, offset, value);
  return s_claim;
}
template<const char* name>
bool ClaimingReadHook(u32 size, u32 offset, u32* value)
{
  Record(name, size, offset);
  *value = HOOK_VALUE | offset;
  // The value has been stored even when the answer is false, so a caller that used it regardless
  // would return it in place of 0xFFFFFFFF.
  return s_claim;
}
template<const char* name>
void WriteWithPCHook(u32 size, u32 offset, u32 value, u32)
{
  // The fourth argument is left out of the record, so these calls compare like those of the other
  // write hooks.
  Record(name, size, offset, value);
}

constexpr char ZN_R1[] = "ZN.ReadEXP1", ZN_W1[] = "ZN.WriteEXP1", ZN_R3[] = "ZN.ReadEXP3", ZN_W3[] = "ZN.WriteEXP3";
constexpr char S10_R1[] = "S10.ReadEXP1", S10_W1[] = "S10.WriteEXP1", S10_R3[] = "S10.ReadEXP3",
               S10_W3[] = "S10.WriteEXP3";
constexpr char S11_GUN_R[] = "S11.ReadGunRegisters", S11_UPPER[] = "S11.WriteROM8UpperBank", S11_GUN[] = "S11.WriteGunInterface",
               S11_BANK[] = "S11.WriteROM8Bank";
constexpr char S12_R1[] = "S12.ReadEXP1", S12_W1[] = "S12.WriteEXP1";
constexpr char GQ_SCSI_R[] = "GQ.ScsiRead", GQ_SCSI_W[] = "GQ.ScsiWrite", GQ_R1[] = "GQ.ReadEXP1",
               GQ_W1[] = "GQ.WriteEXP1", GQ_EEPROM_R[] = "GQ.EEPROMReadLines", GQ_MAILBOX_R[] = "GQ.K056800Read";
constexpr char GV_SCSI_R[] = "GV.ScsiRead", GV_SCSI_W[] = "GV.ScsiWrite", GV_INPUTS[] = "GV.ReadPlayerInputs",
               GV_CONTROLS[] = "GV.ReadControls", GV_FUJITSU_R[] = "GV.ReadFujitsu", GV_SHARP_R[] = "GV.ReadSharp",
               GV_SHARP_W[] = "GV.WriteSharp", GV_FUJITSU_W[] = "GV.WriteFujitsu", GV_PRINTER[] = "GV.WritePrinter",
               GV_EEPROM_W[] = "GV.WriteEEPROM";

BoardHooks::ScsiControlledStop s_scsi_stop;
bool s_k056800_present = true;
bool s_eeprom_present = true;
u8 s_eeprom_last_write = 0; // the sound CPU reset line the EEPROM double stores
std::array<u8, BoardHooks::GQPCMRAM::SIZE> s_pcm_data;
BoardHooks::GQPCMRAM s_pcm;
std::array<u8, BoardHooks::NamcoSystem11::SHARED_RAM_SIZE> s_shared_ram;
std::array<u8, 8> s_s11_rom_bank = {}; // the banked ROM double has no bytes: banked reads are open bus
// Backing store for the System 11 EEPROM. The hook table points at the separate members, so a test
// can inspect and alter the state of a write cycle, and SetUp clears the object in place, which
// keeps those pointers good.
struct EEPROMCells
{
  std::array<u8, BoardHooks::AT28C16State::SIZE> data;
  bool busy;
  u64 busy_deadline;
  u8 last_written;
  bool dirty;
};
EEPROMCells s_at28c16;
std::vector<u8> s_banked_rom;
u32 s_bank_register = 0;
// Words 2 and 3 end in different bytes, 0x44 and 0x66, so a halfword read that combines them shows
// which byte went where.
std::atomic<u32> s_gv_inputs[4] = {0x11111111, 0x22222222, 0x33333344, 0x55555566};
std::array<u8, 128> s_gv_eeprom;
u32 s_gv_watchdog = 0;
// The GQ and GV tables below copy this pointer when they are built at program start; assigning
// another name later does not change theirs. A test for another set installs its own copy of a
// table.
const char* s_set_name = "testset";

BoardHooks::SonyZN MakeZNHooks()
{
  BoardHooks::SonyZN zn{};
  zn.read_exp1 = &ReadHook<ZN_R1>;
  zn.write_exp1 = &ClaimingWriteHook<ZN_W1>;
  zn.read_exp3 = &ReadHook<ZN_R3>;
  zn.write_exp3 = &WriteHook<ZN_W3>;
  return zn;
}
const BoardHooks::SonyZN ZN_HOOKS = MakeZNHooks();

BoardHooks::NamcoSystem10 MakeS10Hooks()
{
  BoardHooks::NamcoSystem10 s10{};
  s10.read_exp1 = &ClaimingReadHook<S10_R1>;
  s10.write_exp1 = &ClaimingWriteHook<S10_W1>;
  s10.read_exp3 = &ClaimingReadHook<S10_R3>;
  s10.write_exp3 = &ClaimingWriteHook<S10_W3>;
  return s10;
}
const BoardHooks::NamcoSystem10 S10_HOOKS = MakeS10Hooks();

BoardHooks::NamcoSystem11 MakeS11Hooks()
{
  BoardHooks::NamcoSystem11 s11{};
  s11.rom_bank = s_s11_rom_bank.data();
  s11.read_gun_registers = &ReadHook<S11_GUN_R>;
  s11.write_rom8_upper_bank = &WriteHook<S11_UPPER>;
  s11.write_gun_interface = &WriteHook<S11_GUN>;
  s11.write_rom8_bank = &WriteHook<S11_BANK>;
  s11.shared_ram = s_shared_ram.data();
  s11.eeprom = {.data = s_at28c16.data.data(),
                .busy = &s_at28c16.busy,
                .busy_deadline = &s_at28c16.busy_deadline,
                .last_written = &s_at28c16.last_written,
                .dirty = &s_at28c16.dirty};
  return s11;
}
const BoardHooks::NamcoSystem11 S11_HOOKS = MakeS11Hooks();

BoardHooks::NamcoSystem12 MakeS12Hooks()
{
  BoardHooks::NamcoSystem12 s12{};
  s12.read_exp1 = &ReadHook<S12_R1>;
  s12.write_exp1 = &ClaimingWriteHook<S12_W1>;
  s12.bank_register = &s_bank_register;
  return s12;
}
// Not const, unlike the other tables: the bank test sets its ROM pointer and size once the image
// exists.
BoardHooks::NamcoSystem12 s12_hooks = MakeS12Hooks();

BoardHooks::KonamiGQ MakeGQHooks()
{
  BoardHooks::KonamiGQ gq = {};
  gq.set_name = s_set_name;
  gq.scsi_stop = &s_scsi_stop;
  gq.scsi_read_register = &ReadHook<GQ_SCSI_R>;
  gq.scsi_write_register = &WriteWithPCHook<GQ_SCSI_W>;
  gq.k056800_present = &s_k056800_present;
  gq.k056800_read_host = &ReadHook<GQ_MAILBOX_R>;
  // This hook gets no size, so it formats its own line. The value is cut to 16 bits, the width of
  // one mailbox register, and a word write appears as two such lines.
  gq.k056800_write_host = [](u32 offset, u32 value, u32) {
    s_calls.push_back(fmt::format("GQ.K056800Write({:06X},{:04X})", offset, value & 0xFFFF));
  };
  gq.sound_cpu_catch_up = [] { s_calls.push_back("GQ.SoundCatchUp"); };
  gq.sound_cpu_write_reset_line = [](u32 level) { s_calls.push_back(fmt::format("GQ.SoundReset({})", level)); };
  gq.eeprom_present = &s_eeprom_present;
  gq.eeprom_sound_cpu_reset = &s_eeprom_last_write;
  // Keeps bit 6 in the byte that eeprom_sound_cpu_reset points to, so the line's level before and
  // after a write can be compared and a change told from a repeat.
  gq.eeprom_write_lines = [](u32 value) { s_eeprom_last_write = static_cast<u8>((value >> 6) & 1); };
  gq.eeprom_read_lines = &ReadHook<GQ_EEPROM_R>;
  gq.read_exp1 = &ReadHook<GQ_R1>;
  gq.write_exp1 = &WriteHook<GQ_W1>;
  gq.pcm = &s_pcm;
  return gq;
}
const BoardHooks::KonamiGQ GQ_HOOKS = MakeGQHooks();

BoardHooks::KonamiGV MakeGVHooks()
{
  BoardHooks::KonamiGV gv = {};
  gv.set_name = s_set_name;
  gv.scsi_stop = &s_scsi_stop;
  gv.scsi_read_register = &ReadHook<GV_SCSI_R>;
  gv.scsi_write_register = &WriteWithPCHook<GV_SCSI_W>;
  gv.read_player_inputs = &ReadHook<GV_INPUTS>;
  gv.read_controls = &ReadHook<GV_CONTROLS>;
  gv.read_fujitsu_flash = &ReadHook<GV_FUJITSU_R>;
  gv.read_sharp_flash = &ReadHook<GV_SHARP_R>;
  gv.write_sharp_flash = &WriteHook<GV_SHARP_W>;
  gv.write_fujitsu_flash = &WriteHook<GV_FUJITSU_W>;
  gv.write_tokimeki_printer = &WriteHook<GV_PRINTER>;
  gv.write_eeprom = &WriteHook<GV_EEPROM_W>;
  gv.log_deferred_access = [](u32 category, u32 address, u32 size, u32 direction, u32 value) {
    s_calls.push_back(fmt::format("GV.Deferred({},{:08X},{},{},{})", category, address, size, direction, value));
  };
  gv.input_words = s_gv_inputs;
  gv.eeprom_image = s_gv_eeprom.data();
  gv.watchdog_counter = &s_gv_watchdog;
  return gv;
}
const BoardHooks::KonamiGV GV_HOOKS = MakeGVHooks();

enum class Family
{
  None,
  SonyZN,
  System10,
  System11,
  System12,
  KonamiGQ,
  KonamiGV,
};

void InstallFamily(Family family)
{
  // Clears what an earlier case installed, so that a case runs with one family at most and None
  // really means no hooks.
  BoardHooks::RemoveAll();
  switch (family)
  {
    case Family::SonyZN:
      BoardHooks::Install(&ZN_HOOKS);
      break;
    case Family::System10:
      BoardHooks::Install(&S10_HOOKS);
      break;
    case Family::System11:
      BoardHooks::Install(&S11_HOOKS);
      break;
    case Family::System12:
      BoardHooks::Install(&s12_hooks);
      break;
    case Family::KonamiGQ:
      BoardHooks::Install(&GQ_HOOKS);
      break;
    case Family::KonamiGV:
      BoardHooks::Install(&GV_HOOKS);
      break;
    case Family::None:
      break;
  }
}

// Looks the handler up by size and address and returns its full 32 bits at every size, so an
// unanswered byte read compares with 0xFFFFFFFF and not with 0xFF.
u32 Read(MemoryAccessSize size, u32 address)
{
  return Bus::GetReadHandler(Bus::GetMemoryHandlers(false), size, address)(address);
}

void Write(MemoryAccessSize size, u32 address, u32 value)
{
  Bus::GetWriteHandler(Bus::GetMemoryHandlers(false), size, address)(address, value);
}

class ExpansionWindowTest : public PeripheralTest
{
protected:
  // The doubles are file-level objects that outlive a test, so their state is put back here. They
  // are changed in place because the hook tables keep pointers to them. Host error reports are
  // drained at the end, so that a test counts just its own.
  void SetUp() override
  {
    PeripheralTest::SetUp();
    s_calls.clear();
    s_claim = true;
    s_scsi_stop = {};
    s_k056800_present = true;
    s_eeprom_present = true;
    s_eeprom_last_write = 0;
    s_pcm_data.fill(0);
    s_pcm = {s_pcm_data.data(), true, 0, 0};
    s_shared_ram.fill(0);
    s_at28c16 = {};
    s_bank_register = 0;
    s_gv_eeprom.fill(0);
    s_gv_watchdog = 0;
    s_set_name = "testset";
    TestSupport::TakeHostErrorReports();
  }

  // Returns the calls and empties the list, so each check covers what happened since the previous
  // one. Comparing the whole list also exposes calls that should not have been made.
  std::vector<std::string> TakeCalls() { return std::exchange(s_calls, {}); }
};

constexpr MemoryAccessSize SIZES[] = {MemoryAccessSize::Byte, MemoryAccessSize::HalfWord, MemoryAccessSize::Word};

// Relies on the enumerators being 0, 1 and 2 in order of size: Word gives 1 << 2 = 4.
u32 Bytes(MemoryAccessSize size)
{
  return 1u << static_cast<u32>(size);
}

// Every family, every window and direction, every size: which hook answers and with what.
TEST_F(ExpansionWindowTest, AccessesReachTheInstalledFamily)
{
  struct Case
  {
    Family family;
    bool write;
    u32 address; // KSEG1, as the CPU issues it
    bool claim;
    const char* hook; // null: no hook is called
    bool unclaimed_log;
  };
  // Some rows have the hook decline. A read that nobody answers gives 0xFFFFFFFF, without a log
  // line in EXP1 but with one in EXP3. An unclaimed EXP1 write is logged too, yet some addresses
  // take a write silently with no hook, such as 0xBF018000 on System 11.
  const Case cases[] = {
    {Family::None, false, 0xBF001234, true, nullptr, false},
    {Family::None, true, 0xBF001234, true, nullptr, true},
    {Family::None, false, 0xBFA01234, true, nullptr, true},
    {Family::SonyZN, false, 0xBF001234, true, ZN_R1, false},
    {Family::SonyZN, true, 0xBF001234, true, ZN_W1, false},
    {Family::SonyZN, true, 0xBF001234, false, ZN_W1, true},
    {Family::SonyZN, false, 0xBFA01234, true, ZN_R3, false},
    {Family::SonyZN, true, 0xBFA01234, true, ZN_W3, false},
    {Family::System10, false, 0xBF001234, true, S10_R1, false},
    {Family::System10, false, 0xBF001234, false, S10_R1, false},
    {Family::System10, true, 0xBF001234, false, S10_W1, true},
    {Family::System10, false, 0xBFA01234, true, S10_R3, false},
    {Family::System10, false, 0xBFA01234, false, S10_R3, true},
    {Family::System10, true, 0xBFA01234, true, S10_W3, false},
    {Family::System11, false, 0xBF001234, true, nullptr, false},
    {Family::System11, false, 0xBF78000C, true, S11_GUN_R, false},
    {Family::System11, true, 0xBF018000, true, nullptr, false},
    {Family::System11, true, 0xBF080000, true, S11_UPPER, false},
    {Family::System11, true, 0xBF788000, true, S11_GUN, false},
    {Family::System11, true, 0xBF001234, true, nullptr, true},
    {Family::System11, true, 0xBFA10020, true, S11_BANK, false},
    {Family::System11, false, 0xBFA10020, true, nullptr, true},
    {Family::System12, false, 0xBF001234, true, S12_R1, false},
    {Family::System12, true, 0xBF001234, true, S12_W1, false},
    {Family::System12, true, 0xBF001234, false, S12_W1, true},
    {Family::System12, true, 0xBFA01234, true, nullptr, false},
    {Family::KonamiGQ, false, 0xBF000004, true, GQ_SCSI_R, false},
    {Family::KonamiGQ, true, 0xBF000004, true, GQ_SCSI_W, false},
    {Family::KonamiGQ, false, 0xBF230004, true, GQ_R1, false},
    {Family::KonamiGQ, false, 0xBF218000, true, GQ_R1, false},
    {Family::KonamiGQ, false, 0xBF238000, true, GQ_EEPROM_R, false},
    {Family::KonamiGQ, true, 0xBF1A0000, true, GQ_W1, false},
    {Family::KonamiGQ, true, 0xBF780000, true, nullptr, false},
    {Family::KonamiGQ, true, 0xBF680010, true, nullptr, false},
    {Family::KonamiGQ, true, 0xBF001234, true, nullptr, true},
    {Family::KonamiGV, false, 0xBF000004, true, GV_SCSI_R, false},
    {Family::KonamiGV, true, 0xBF000004, true, GV_SCSI_W, false},
    {Family::KonamiGV, false, 0xBF100000, true, GV_INPUTS, false},
    {Family::KonamiGV, false, 0xBF100004, true, GV_INPUTS, false},
    {Family::KonamiGV, false, 0xBF380010, true, GV_SHARP_R, false},
    {Family::KonamiGV, true, 0xBF380010, true, GV_SHARP_W, false},
    {Family::KonamiGV, false, 0xBF680084, true, GV_CONTROLS, false},
    {Family::KonamiGV, true, 0xBF680084, true, GV_PRINTER, false},
    {Family::KonamiGV, true, 0xBF180004, true, GV_EEPROM_W, false},
    {Family::KonamiGV, true, 0xBF100004, true, nullptr, false},
    {Family::KonamiGV, true, 0xBF001234, true, nullptr, true},
  };

  for (const Case& c : cases)
  {
    for (MemoryAccessSize size : SIZES)
    {
      SCOPED_TRACE(fmt::format("family {} {} {:08X} size {} claim {}", static_cast<int>(c.family),
                               c.write ? "write" : "read", c.address, Bytes(size), c.claim));
      InstallFamily(c.family);
      s_claim = c.claim;
      s_calls.clear();
      TestSupport::LogRecorder log;
      // The mask drops the KSEG1 bits and the offset within a 2 MiB stretch: 0xBFA01234 becomes
      // 0x1FA00000, while 0xBF780000 becomes 0x1F600000 and still counts as EXP1.
      const bool exp3 = (c.address & 0x1FE00000) == 0x1FA00000;
      const u32 offset = c.address & (exp3 ? Bus::EXP3_OFFSET_MASK : Bus::EXP1_OFFSET_MASK);
      constexpr u32 VALUE = 0xCAFE1234;

      u32 result = 0;
      if (c.write)
        Write(size, c.address, VALUE);
      else
        result = Read(size, c.address);

      const std::vector<std::string> calls = TakeCalls();
      if (c.hook)
      {
        // The value is expected whole at every size: a byte write still hands 0xCAFE1234 to the
        // hook. Just the first call is compared, so an access may make further ones.
        const std::string expected = c.write ? fmt::format("{}({},{:06X},{:08X})", c.hook, Bytes(size), offset, VALUE) :
                                               fmt::format("{}({},{:06X})", c.hook, Bytes(size), offset);
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.front(), expected);
      }
      else
      {
        EXPECT_TRUE(calls.empty()) << calls.front();
      }
      if (!c.write)
      {
        // A hook that declined counts as no answer although it has stored a value, so such a read
        // must be all ones.
        EXPECT_EQ(result, (c.hook && c.claim) ? (HOOK_VALUE | offset) : 0xFFFFFFFFu);
      }

      // Two forms are enough, since each row that expects a line is an EXP1 write or an EXP3 read.
      // For the other rows this is a text that must not appear.
      const std::string unclaimed = c.write ? fmt::format("EXP1 write: 0x{:08X} <- 0x{:08X}", c.address, VALUE) :
                                              fmt::format("EXP3 read: 0x{:08X}", c.address);
      EXPECT_EQ(log.Contains(unclaimed), c.unclaimed_log);
      if (c.unclaimed_log)
      {
        const auto line = std::find_if(log.Entries().begin(), log.Entries().end(),
                                       [&](const auto& l) { return l.message == unclaimed; });
        EXPECT_EQ(line->channel, "Bus");
        EXPECT_EQ(line->function, c.write ? "EXP1WriteHandler" : "EXP3ReadHandler");
        EXPECT_EQ(line->level, LOGLEVEL::Warning);
      }
    }
  }
}

TEST_F(ExpansionWindowTest, EXP1ReadsChargeTheWindowAccessTime)
{
  for (MemoryAccessSize size : SIZES)
  {
    const u32 before = CPU::g_state.pending_ticks;
    Read(size, 0xBF000000);
    // Compared as a difference because the tick count is not zeroed between sizes; each size has
    // its own access time, indexed by the enumerator.
    EXPECT_EQ(CPU::g_state.pending_ticks - before, Bus::g_exp1_access_time[static_cast<u32>(size)]);
  }
}

// Counts messages equal to the whole text, which tells one occurrence from two where Contains
// cannot.
size_t CountMessages(const TestSupport::LogRecorder& log, std::string_view message)
{
  const std::vector<std::string> messages = log.Messages();
  return static_cast<size_t>(std::count(messages.begin(), messages.end(), message));
}

TEST_F(ExpansionWindowTest, POSTValueSevenMarksTheKernelInitialisedOncePerReset)
{
  {
    TestSupport::LogRecorder log;
    Write(MemoryAccessSize::Byte, 0x1F802041, 0x07);
    // The second 07 is logged as a status again but does not repeat the kernel message. That holds
    // until Bus::Reset, which the next two blocks call to see the message once more.
    Write(MemoryAccessSize::Byte, 0x1F802041, 0x07);
    EXPECT_EQ(CountMessages(log, "BIOS POST status: 07"), 2u);
    EXPECT_EQ(CountMessages(log, "Kernel initialized."), 1u);
    EXPECT_TRUE(Bus::IsKernelInitialized());
  }
  {
    Bus::Reset();
    TestSupport::LogRecorder log;
    Write(MemoryAccessSize::Byte, 0x1F802042, 0x17);
    EXPECT_EQ(CountMessages(log, "BIOS POST status: 07"), 1u) << "only the low four bits count";
    EXPECT_EQ(CountMessages(log, "Kernel initialized."), 1u);
  }
  {
    Bus::Reset();
    TestSupport::LogRecorder log;
    // The low four bits of 0x37 are 7, yet at this address the write has no effect; the EXP3
    // status port is four bytes lower.
    Write(MemoryAccessSize::Word, 0x1FA00004, 0x37);
    EXPECT_TRUE(log.Entries().empty());
    Write(MemoryAccessSize::Word, 0x1FA00000, 0x37);
    EXPECT_TRUE(log.Contains("BIOS POST3 status: 07"));
    EXPECT_EQ(CountMessages(log, "Kernel initialized."), 1u);
  }
  {
    TestSupport::LogRecorder log;
    Write(MemoryAccessSize::Byte, 0x1F802070, 0x3);
    EXPECT_TRUE(log.Contains("BIOS POST2 status: 03"));
    EXPECT_FALSE(log.Contains("Kernel initialized."));
  }
}

TEST_F(ExpansionWindowTest, EXP2TTYPortsFeedTheConsoleLine)
{
  TestSupport::LogRecorder log;
  Write(MemoryAccessSize::Byte, 0x1F802080, 'A');
  Write(MemoryAccessSize::Byte, 0x1F802023, 'B');
  // Both addresses add to the same line and the newline completes it, so the first TTY entry holds
  // the two characters in order.
  Write(MemoryAccessSize::Byte, 0x1F802080, '\n');
  const auto tty = std::find_if(log.Entries().begin(), log.Entries().end(), [](const auto& l) { return l.channel == "TTY"; });
  ASSERT_NE(tty, log.Entries().end());
  EXPECT_NE(tty->message.find("AB"), std::string::npos);
}

TEST_F(ExpansionWindowTest, EXP2ReadsAnswerTheConsoleStatus)
{
  TestSupport::LogRecorder log;
  for (MemoryAccessSize size : SIZES)
    EXPECT_EQ(Read(size, 0x1F802021), 0x0Cu);
  EXPECT_EQ(Read(MemoryAccessSize::Byte, 0x1F802060), 0xFFFFFFFFu);
  EXPECT_EQ(Read(MemoryAccessSize::Byte, 0x1F802067), 0xFFFFFFFFu);
  EXPECT_TRUE(log.Entries().empty());
  // Returns the same all ones as 0x1F802060 and 0x1F802067 above; the difference is that this
  // address is logged and those two are not.
  EXPECT_EQ(Read(MemoryAccessSize::Byte, 0x1F802022), 0xFFFFFFFFu);
  EXPECT_TRUE(log.Contains("EXP2 read: 0x1F802022"));

  Write(MemoryAccessSize::Word, 0x1F802030, 1);
  EXPECT_TRUE(log.Contains("EXP2 write: 0x1F802030 <- 0x00000001"));

  InstallFamily(Family::KonamiGQ);
  // A second recorder, begun after the accesses above, so the check for silence covers just those
  // made with Konami GQ installed.
  TestSupport::LogRecorder gq_log;
  Write(MemoryAccessSize::Word, 0x1F802030, 1);
  EXPECT_EQ(Read(MemoryAccessSize::HalfWord, 0x1F802032), 0xFFFFFFFFu);
  EXPECT_TRUE(gq_log.Entries().empty());
}

TEST_F(ExpansionWindowTest, System11EEPROMWriteCycleDropsWritesAndPollsFor200Microseconds)
{
  InstallFamily(Family::System11);
  constexpr u32 EEPROM = 0x1FA30000;
  // Cells sit on even byte addresses, so offset 0x10 is cell 8 and 0x12 is cell 9. While the write
  // cycle runs, a read returns the last written byte with bit 7 inverted: 0x42 ^ 0x80 = 0xC2.
  Write(MemoryAccessSize::Byte, EEPROM + 0x10, 0x42);
  EXPECT_EQ(Read(MemoryAccessSize::Byte, EEPROM + 0x10) & 0xFF, 0xC2u) << "data polling: bit 7 inverted";
  EXPECT_TRUE(s_at28c16.dirty);
  EXPECT_EQ(s_at28c16.last_written, 0x42u);

  Write(MemoryAccessSize::Byte, EEPROM + 0x12, 0x99);
  // 200 microseconds at the CPU's 33.8688 MHz are 6773.76 cycles, rounded up to 6774. At 6773 a
  // write is still dropped and one cycle later it is accepted, so the dropped writes have not
  // extended the cycle.
  RunCycles(6773);
  Write(MemoryAccessSize::Byte, EEPROM + 0x12, 0x98);
  EXPECT_EQ(s_at28c16.data[9], 0u) << "a write during the cycle is lost";
  EXPECT_TRUE(s_at28c16.busy);
  RunCycles(1);
  Write(MemoryAccessSize::Byte, EEPROM + 0x12, 0x97);
  EXPECT_EQ(s_at28c16.data[9], 0x97u);
  EXPECT_EQ(Read(MemoryAccessSize::Byte, EEPROM + 0x10) & 0xFF, 0x17u) << "every cell polls the last write";

  // The same value starts no cycle; a word stores only its first differing even lane.
  RunCycles(6774);
  EXPECT_EQ(Read(MemoryAccessSize::Byte, EEPROM + 0x10) & 0xFF, 0x42u) << "the cell once the cycle ended";
  Write(MemoryAccessSize::Byte, EEPROM + 0x10, 0x42);
  EXPECT_FALSE(s_at28c16.busy);
  // The even lanes of this word hold 0x11 for cell 0x10 and 0x33 for cell 0x11. Storing the first
  // starts a cycle, and the second is lost to it like any write made while the chip is busy.
  Write(MemoryAccessSize::Word, EEPROM + 0x20, 0x44332211);
  EXPECT_EQ(s_at28c16.data[0x10], 0x11u);
  EXPECT_EQ(s_at28c16.data[0x11], 0u);
  EXPECT_EQ(Read(MemoryAccessSize::Byte, EEPROM + 0x11), 0xFFFFFFFFu) << "odd lanes take no part";

  // A cycle begun before a machine reset restarted the tick count has ended.
  Write(MemoryAccessSize::Byte, EEPROM + 0x14, 0x55);
  ASSERT_TRUE(s_at28c16.busy);
  // A cycle lasts 6774 ticks, so a deadline a million ticks further on cannot belong to the
  // present count. It has to be taken as over, or the chip would stay busy far beyond its cycle.
  // Offset 0x16 is cell 0x0B.
  s_at28c16.busy_deadline += 1000000;
  Write(MemoryAccessSize::Byte, EEPROM + 0x16, 0x66);
  EXPECT_EQ(s_at28c16.data[0x0B], 0x66u);
}

TEST_F(ExpansionWindowTest, System11SharedRAMDropsAccessesRunningPastItsEnd)
{
  InstallFamily(Family::System11);
  // The shared RAM starts at 0x1FA04000, and its last byte, index 0xBFFF, is at 0x1FA0FFFF. This
  // halfword and the word at 0x1FA0FFFD each need one byte more; they are dropped whole and not
  // cut short.
  Write(MemoryAccessSize::HalfWord, 0x1FA0FFFF, 0xABCD);
  Write(MemoryAccessSize::Word, 0x1FA0FFFD, 0x12345678);
  EXPECT_EQ(s_shared_ram[0xBFFF], 0u);
  EXPECT_EQ(s_shared_ram[0xBFFD], 0u);
  EXPECT_EQ(Read(MemoryAccessSize::Word, 0x1FA0FFFD), 0xFFFFFFFFu);
  Write(MemoryAccessSize::Byte, 0x1FA0FFFF, 0xEE);
  EXPECT_EQ(s_shared_ram[0xBFFF], 0xEEu);
  Write(MemoryAccessSize::Word, 0x1FA04000, 0x12345678);
  EXPECT_EQ(Read(MemoryAccessSize::HalfWord, 0x1FA04002), 0x1234u);
}

TEST_F(ExpansionWindowTest, System12EXP3ShowsTheSelectedROMBank)
{
  // Three banks of 2 MiB. The marks are in bank 1 and in the last byte of bank 2, so reading the
  // wrong bank would give 0.
  s_banked_rom.assign(3 << 21, 0);
  s_banked_rom[(1 << 21) + 0x10] = 0x78;
  s_banked_rom[(1 << 21) + 0x11] = 0x56;
  s_banked_rom.back() = 0x99;
  // Set after the image is filled, because the table holds a raw pointer to the vector's storage,
  // which another assign may move.
  s12_hooks.banked_rom = s_banked_rom.data();
  s12_hooks.banked_rom_size = static_cast<u32>(s_banked_rom.size());
  InstallFamily(Family::System12);

  s_bank_register = 1;
  EXPECT_EQ(Read(MemoryAccessSize::HalfWord, 0x1FA00010), 0x5678u);
  s_bank_register = 2;
  EXPECT_EQ(Read(MemoryAccessSize::Byte, 0x1FBFFFFF), 0x99u);
  EXPECT_EQ(Read(MemoryAccessSize::Word, 0x1FBFFFFE), 0xFFFFFFFFu) << "past the end of the image";
  // 2048 << 21 is 2^32, which is 0 in 32 bits. If the bank offset wrapped, this read would return
  // the first byte of bank 0 in place of all ones.
  s_bank_register = 2048;
  EXPECT_EQ(Read(MemoryAccessSize::Byte, 0x1FA00000), 0xFFFFFFFFu);
}

TEST_F(ExpansionWindowTest, KonamiGQMailboxAndPCMRAM)
{
  InstallFamily(Family::KonamiGQ);
  Write(MemoryAccessSize::Word, 0x1F100000, 0xBBBBAAAA);
  // A word is handed over as two halves, lower address first, and the sound CPU is caught up once
  // after both. A read turns the order round: the catch-up comes first, so that the value includes
  // what the sound CPU has done by then.
  EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"GQ.K056800Write(100000,AAAA)", "GQ.K056800Write(100002,BBBB)",
                                                    "GQ.SoundCatchUp"}));
  EXPECT_EQ(Read(MemoryAccessSize::HalfWord, 0x1F100004), HOOK_VALUE | 0x100004);
  EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"GQ.SoundCatchUp", "GQ.K056800Read(2,100004)"}));

  // The PCM RAM takes one byte from each even lane: 0x44 goes to byte 0 and 0x22 to byte 1, while
  // 0x33 and 0x11 are lost. Odd lanes read as 0 as long as the RAM is present and as ones when it
  // is not.
  Write(MemoryAccessSize::Word, 0x1F300000, 0x11223344);
  EXPECT_EQ(s_pcm_data[0], 0x44u);
  EXPECT_EQ(s_pcm_data[1], 0x22u);
  EXPECT_EQ(Read(MemoryAccessSize::Word, 0x1F300000), 0x00220044u);
  EXPECT_EQ(Read(MemoryAccessSize::Byte, 0x1F300001), 0u);
  s_pcm.present = false;
  EXPECT_EQ(Read(MemoryAccessSize::Byte, 0x1F300001), 0xFFFFFFFFu);

  // Bit 6 of an EEPROM write is the sound CPU's reset line; only changes reach it.
  Write(MemoryAccessSize::HalfWord, 0x1F180000, 0x40);
  // Bit 6 is still set in 0x41, so the middle one of these three writes makes no call.
  Write(MemoryAccessSize::HalfWord, 0x1F180000, 0x41);
  Write(MemoryAccessSize::HalfWord, 0x1F180000, 0x00);
  EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"GQ.SoundReset(1)", "GQ.SoundReset(0)"}));
}

TEST_F(ExpansionWindowTest, KonamiGVInputsEEPROMAndWatchdog)
{
  InstallFamily(Family::KonamiGV);
  Write(MemoryAccessSize::Word, 0x1F780000, 0);
  // The write loads the counter with 120 and calls no hook, while a read of the same address goes
  // to the deferred-access log and returns all ones.
  EXPECT_EQ(s_gv_watchdog, 120u);
  EXPECT_TRUE(TakeCalls().empty());
  EXPECT_EQ(Read(MemoryAccessSize::Word, 0x1F780000), 0xFFFFFFFFu);
  EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"GV.Deferred(1,1F780000,4,0,0)"}));

  s_gv_eeprom[2] = 0xAB;
  s_gv_eeprom[3] = 0xCD;
  // The image is seen from 0x1F180080 on, with the lower-numbered byte on top: bytes 2 and 3 give
  // 0xABCD.
  EXPECT_EQ(Read(MemoryAccessSize::HalfWord, 0x1F180082), 0xABCDu);
  EXPECT_EQ(Read(MemoryAccessSize::HalfWord, 0x1F180010), 0u);
  EXPECT_EQ(Read(MemoryAccessSize::HalfWord, 0x1F100008), 0x6644u) << "word 3 over the low byte of word 2";
  EXPECT_EQ(Read(MemoryAccessSize::Word, 0x1F100004), HOOK_VALUE | 0x100004) << "the board mixes in its lines";
  // A single call for the two input reads: the one at 0x1F100008 is put together from the input
  // words without asking a hook.
  EXPECT_EQ(TakeCalls(), (std::vector<std::string>{fmt::format("{}(4,100004)", GV_INPUTS)}));

  // Only "simpbowl" has the Fujitsu flash behind the printer and control addresses.
  for (const char* set : {"simpbowl", "othergv"})
  {
    s_set_name = set;
    // GV_HOOKS is const and its set name is fixed, so each pass installs a changed copy. The copy
    // lives for this pass alone, which is why RemoveAll has to run before the end of it.
    BoardHooks::KonamiGV hooks = GV_HOOKS;
    hooks.set_name = set;
    BoardHooks::Install(&hooks);
    Read(MemoryAccessSize::HalfWord, 0x1F680080);
    Write(MemoryAccessSize::HalfWord, 0x1F68008E, 1);
    const bool fujitsu = std::string(set) == "simpbowl";
    EXPECT_EQ(TakeCalls(), (std::vector<std::string>{
                             fmt::format("{}(2,680080)", fujitsu ? GV_FUJITSU_R : GV_CONTROLS),
                             fmt::format("{}(2,68008E,00000001)", fujitsu ? GV_FUJITSU_W : GV_PRINTER)}));
    BoardHooks::RemoveAll();
  }
}

// Runs one access that may leave guest execution; true when it did. No object with a
// destructor lives in this frame across the jump.
bool AccessLeavesExecution(bool write, u32 address)
{
  // setjmp returns 0 when it fills the buffer, and the access follows; leaving guest execution
  // jumps back here with another value. The buffer is valid only while this function is running,
  // so the access has to be made from here and not by the caller.
  if (setjmp(CPU::g_exit_jump_buffer) != 0)
    return true;
  if (write)
    Write(MemoryAccessSize::Byte, address, 0x03);
  else
    Read(MemoryAccessSize::Byte, address);
  return false;
}

TEST_F(ExpansionWindowTest, UnemulatedSCSICommandStopsTheMachineOnce)
{
  struct Case
  {
    Family family;
    bool write;
    u8 code;
    const char* title;
    const char* message;
  };
  // A stop code can read differently on the two boards: 2 reports the controller command on both,
  // but Konami GV adds that it came before CDB capture. Each board is tried with a read and with a
  // write, since either kind of access must stop the machine.
  const Case cases[] = {
    {Family::KonamiGQ, true, 4, "Konami GQ SCSI",
     "Konami GQ SCSI encountered target command 0x12, which is not implemented yet."},
    {Family::KonamiGQ, false, 2, "Konami GQ SCSI",
     "Konami GQ NCR53CF96 encountered an unimplemented controller command 0x34."},
    {Family::KonamiGV, false, 9, "Konami GV SCSI", "Konami GV NCR53CF96 could not capture a complete SCSI CDB."},
    {Family::KonamiGV, true, 2, "Konami GV SCSI",
     "Konami GV NCR53CF96 encountered an unimplemented controller command 0x34 before CDB capture."},
  };

  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.message);
    SetUp();
    InstallFamily(c.family);
    System::SetState(System::State::Running);
    // The last two values are the controller command and the target command, as the messages show:
    // 0x34 turns up in the rows with code 2 and 0x12 in the row with code 4.
    s_scsi_stop = {true, false, c.code, 0x34, 0x12};

    TestSupport::LogRecorder log;
    EXPECT_TRUE(AccessLeavesExecution(c.write, 0x1F000003));
    // Taking the reports also empties the list, which the check after the second access depends
    // on.
    const std::vector<TestSupport::HostErrorReport> reports = TestSupport::TakeHostErrorReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].title, c.title);
    EXPECT_EQ(reports[0].message, c.message);
    // Outside the run loop's pass the shutdown destroys the machine at once.
    EXPECT_EQ(System::GetState(), System::State::Shutdown);
    const char* board = (c.family == Family::KonamiGQ) ? "GQ" : "GV";
    const std::string stop_line =
      fmt::format("Konami{}.NCR53CF96 controlled_stop canonical_set='testset' reason={}", board, c.code);
    ASSERT_TRUE(log.Contains(stop_line));
    const auto entry = std::find_if(log.Entries().begin(), log.Entries().end(),
                                    [&](const auto& e) { return e.message == stop_line; });
    EXPECT_EQ(entry->channel, fmt::format("Konami{}Scsi", board));
    EXPECT_EQ(entry->level, LOGLEVEL::Error);

    // The stop record is not filled in again, so this access meets a stop that has been reported.
    // It must return normally, or each later access would raise the same error again.
    EXPECT_FALSE(AccessLeavesExecution(c.write, 0x1F000003)) << "reported once";
    EXPECT_TRUE(TestSupport::TakeHostErrorReports().empty());
  }

  // A stop code of 0 is no stop at all.
  SetUp();
  InstallFamily(Family::KonamiGQ);
  s_scsi_stop = {true, false, 0, 0, 0};
  EXPECT_FALSE(AccessLeavesExecution(true, 0x1F000003));
  EXPECT_TRUE(TestSupport::TakeHostErrorReports().empty());
  System::SetState(System::State::Shutdown);
}

} // namespace
