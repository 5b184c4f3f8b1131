/*
 * Checks what guest addresses reach on the bus: RAM and its mirrors, BIOS, scratchpad, cache
 * control and unmapped space, and also TTY output, memory search, save states and remaking the
 * map. Most tests access memory through the fixture's handler lookup and compare the result with
 * the host pointers, the CPU state or the log. The RAM tests also follow the software fastmem
 * table and the mapped views, which have to agree with the handlers. Guest memory stays allocated
 * for the whole suite, so tests write the contents they depend on. Tests that remake the map set
 * the system to Paused first and back to Shutdown afterwards.
 */
#include "bus_fixture.h"

#include "core/system.h"

#include "support/log_recorder.h"

#include "common/log.h"
#include "common/state_wrapper.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using Bus::MemoryAccessSize;
using TestSupport::LogRecorder;

constexpr u32 RAM_SIZE_REGISTER = 0x1F801060;
// KUSEG, KSEG0 and KSEG1 show the same physical memory. RAM offsets do not overlap these high
// bits, so OR-ing them in forms the address.
constexpr u32 SEGMENTS[] = {0x00000000u, 0x80000000u, 0xA0000000u};

// Fills RAM with its own word offsets so every mirror is recognisable.
void FillRAMWithOffsets()
{
  // Covers the RAM that is present, not the mapped size, so a read through a mirror returns the
  // offset it wraps to. With 2 MiB mapped as 8 MiB, address 0x7FFFFC reads 0x1FFFFC.
  for (u32 offset = 0; offset < Bus::g_ram_size; offset += 4)
    std::memcpy(Bus::g_unprotected_ram_base + offset, &offset, sizeof(offset));
}

// Host address that compiled code forms with the software fastmem table.
const u8* LUTHostAddress(u32 address, bool isolate_cache = false)
{
  // There is one entry per 4 KiB page, and the full guest address is added to it, not just the
  // page offset. An entry is therefore the host page minus the guest page address, and the
  // unsigned sum may wrap.
  const uintptr_t entry = reinterpret_cast<const uintptr_t*>(Bus::GetFastmemBase(isolate_cache))[address >> 12];
  return reinterpret_cast<const u8*>(entry + address);
}

// The RAM present, the register value that maps it, and the size of the address range that should
// then answer as RAM.
struct MirrorCase
{
  u32 ram_size;
  u32 ram_size_register;
  u32 mapped_size;
};

// The mapped range can be larger or smaller than the RAM. 2 MiB with 0xB88 appears four times in 8
// MiB, while 16 MiB with 0x800 shows only its first 2 MiB.
constexpr MirrorCase MIRROR_CASES[] = {
  {0x200000, 0x800, 0x200000},  {0x200000, 0xB88, 0x800000}, {0x200000, 0x000, 0x100000},
  {0x400000, 0x200, 0x400000},  {0x800000, 0xB88, 0x800000}, {0x800000, 0xF00, 0x1000000},
  {0x1000000, 0xF00, 0x1000000}, {0x1000000, 0x800, 0x200000},
};

// Handler, software table and mapped views all reach the same RAM byte, mirrors included.
TEST_F(BusTest, RAMSizeAndMirrorsAgreeOnEveryPath)
{
  for (const MirrorCase& c : MIRROR_CASES)
  {
    SCOPED_TRACE(testing::Message() << std::hex << "ram 0x" << c.ram_size << " reg 0x" << c.ram_size_register);
    ASSERT_TRUE(Bus::SetRAMSize(c.ram_size));
    WriteWord(RAM_SIZE_REGISTER, c.ram_size_register);
    ASSERT_EQ(Bus::g_ram_mirror_end, c.mapped_size);
    FillRAMWithOffsets();

    // The third probe is the last word that is both present and mapped, the fourth the last mapped
    // word. They differ only when the RAM is mirrored.
    const u32 probes[] = {0, 0x1000, std::min(c.ram_size, c.mapped_size) - 4, c.mapped_size - 4};
    for (const u32 segment : SEGMENTS)
    {
      for (const u32 offset : probes)
      {
        const u32 address = segment | offset;
        // The mask works because each RAM size in the table is a power of two.
        const u32 expected = offset & (c.ram_size - 1);
        CPU::g_state.bus_error_pending = false;
        EXPECT_EQ(ReadWord(address), expected) << std::hex << address;
        EXPECT_FALSE(CPU::g_state.bus_error_pending);
      }

      // Past the mapped size there is no RAM.
      if (c.mapped_size < Bus::RAM_MAX_SIZE)
      {
        CPU::g_state.bus_error_pending = false;
        EXPECT_EQ(ReadWord(segment | c.mapped_size), 0xFFFFFFFFu);
        EXPECT_TRUE(CPU::g_state.bus_error_pending);
      }
    }

    Bus::UpdateFastmemViews(CPUFastmemMode::LUT);
    for (const u32 segment : SEGMENTS)
    {
      for (const u32 offset : probes)
        EXPECT_EQ(LUTHostAddress(segment | offset), Bus::g_ram_base + (offset & (c.ram_size - 1)));
      if (c.mapped_size < Bus::RAM_MAX_SIZE)
      {
        // An unmapped page leaves just the page offset as host address, so the result lies within
        // the first 4 KiB of host memory.
        EXPECT_LT(reinterpret_cast<uintptr_t>(LUTHostAddress(segment | c.mapped_size)), 4096u);
      }
    }
    // The isolated-cache half never reaches RAM.
    EXPECT_LT(reinterpret_cast<uintptr_t>(LUTHostAddress(0x80000000u, true)), 4096u);

    Bus::UpdateFastmemViews(CPUFastmemMode::MMap);
    const u32 view_size = std::min(c.ram_size, c.mapped_size);
    u8* const arena = Bus::GetFastmemBase(false);
    ASSERT_NE(arena, nullptr);
    // The isolated-cache base is a range with no access: nothing behind it is readable.
    u8* const isolated = Bus::GetFastmemBase(true);
    ASSERT_NE(isolated, nullptr);
    EXPECT_NE(isolated, arena);
    for (const u32 segment : SEGMENTS)
    {
      u32 value;
      // The last word of the view holds its own offset, so a view that is too short or shifted
      // shows up here.
      std::memcpy(&value, arena + segment + view_size - 4, sizeof(value));
      EXPECT_EQ(value, view_size - 4);
    }
    // A store through the view is seen by the handlers.
    const u32 marker = 0xC0DEFACE;
    std::memcpy(arena + 0x80000000u + 0x100, &marker, sizeof(marker));
    // The store went through the KSEG0 view and is read through the KSEG1 handler, so both have to
    // reach the same byte. RAM is refilled for the next case, so the marker does not carry over.
    EXPECT_EQ(ReadWord(0xA0000100), marker);

    // The views are dropped before the next case changes the RAM size.
    Bus::UpdateFastmemViews(CPUFastmemMode::Disabled);
    EXPECT_EQ(Bus::GetFastmemBase(false), nullptr);
  }
}

TEST_F(BusTest, UnsupportedRAMSizeIsRejectedWithoutChanges)
{
  LogRecorder log;
  // 3 MiB is not a power of two, so size minus one could not serve as an address mask.
  EXPECT_FALSE(Bus::SetRAMSize(0x300000));
  EXPECT_EQ(Bus::g_ram_size, Bus::RAM_2MB_SIZE);
  // The mask has to stay in step with the size, so a refused change leaves both at the fixture's 2
  // MiB.
  EXPECT_EQ(Bus::g_ram_address_mask, Bus::RAM_2MB_SIZE - 1);
  ASSERT_EQ(log.Entries().size(), 1u);
  EXPECT_EQ(log.Entries()[0].message, "Unsupported RAM size: 3145728 bytes");
  EXPECT_EQ(log.Entries()[0].function, "SetRAMSize");
}

TEST_F(BusTest, IsolatedCacheRedirectsCachedSegmentsToTheInstructionCache)
{
  WriteWord(0x80001234, 0x11111111);
  // The last argument picks the isolated-cache table, so this store must leave the word written to
  // RAM above as it was.
  Write(MemoryAccessSize::Word, 0x80001234, 0xDEADBEEF, true);
  EXPECT_EQ(ReadWord(0x80001234), 0x11111111u);
  EXPECT_EQ(Read(MemoryAccessSize::Word, 0x80001234, true), 0xDEADBEEFu);
  EXPECT_EQ(CPU::g_state.icache_tags[0x23], 0x8000123Fu);
  u32 cached;
  std::memcpy(&cached, &CPU::g_state.icache_data[0x234], sizeof(cached));
  EXPECT_EQ(cached, 0xDEADBEEFu);

  // KSEG1 is uncached and reaches RAM.
  Write(MemoryAccessSize::Word, 0xA0001234, 0x22222222, true);
  EXPECT_EQ(ReadWord(0x00001234), 0x22222222u);
  EXPECT_EQ(Read(MemoryAccessSize::Word, 0xA0001234, true), 0x22222222u);
}

// Pages of one kind share one handler however the tables were filled: installing the RAM handlers
// at the start of a segment must not show through at any other page, before or after the map is
// made anew.
TEST_F(BusTest, UnmappedSpaceKeepsOneHandlerPerAccessKind)
{
  // Page numbers are addresses shifted right by 12, and end_page is not part of the range. Pages
  // 0x20000 to 0x80000 cover 0x20000000 up to 0x7FFFFFFF.
  struct PageRange
  {
    bool isolate_cache;
    u32 first_page;
    u32 end_page;
  };
  // Unmapped KUSEG and KSEG2 below the cache-control page; the isolated cached segments.
  constexpr PageRange RANGES[] = {
    {false, 0x20000, 0x80000}, {false, 0xC0000, 0xFFFE0}, {true, 0xC0000, 0xFFFE0}, {true, 0x00000, 0xA0000}};

  // The first pass checks the tables as the fixture left them, the second after the map was made
  // anew.
  for (const bool remade : {false, true})
  {
    WriteWord(RAM_SIZE_REGISTER, 0xB88);
    for (const PageRange& range : RANGES)
    {
      for (u32 kind = 0; kind < Bus::MEMORY_LUT_KIND_COUNT; kind++)
      {
        // The table is a row of blocks, one for each access kind, and each block has one entry per
        // page.
        void* const* const entries = Bus::GetMemoryHandlers(range.isolate_cache) + kind * Bus::MEMORY_LUT_SIZE;
        const u32 differing = static_cast<u32>(std::count_if(
          entries + range.first_page, entries + range.end_page,
          [expected = entries[range.first_page + 1]](void* handler) { return handler != expected; }));
        EXPECT_EQ(differing, 0u) << "remade " << remade << ", isolated " << range.isolate_cache << ", pages 0x"
                                 << std::hex << range.first_page << ", kind " << kind;
      }
    }
    System::SetState(System::State::Paused);
    Error error;
    // Going to an exported map and back fills the tables twice and leaves the later tests with a
    // map that is not exported.
    ASSERT_TRUE(Bus::ReallocateMemoryMap(true, &error)) << error.GetDescription();
    ASSERT_TRUE(Bus::ReallocateMemoryMap(false, &error)) << error.GetDescription();
    System::SetState(System::State::Shutdown);
  }
}

TEST_F(BusTest, CodePageProtectionCoversTheRAMViewOnly)
{
  // Pages are 4 KiB, so page 3 spans 0x3000 to 0x3FFF and the bytes used below lie at 0x3008.
  Bus::SetRAMCodePage(3);
  EXPECT_TRUE(Bus::IsRAMCodePage(3));
  EXPECT_FALSE(Bus::IsRAMCodePage(2));

  // The exported view stays writable; the protected view sees the same bytes.
  Bus::g_unprotected_ram_base[3 * 4096 + 8] = 0x5A;
  // Reading the protected view while the page is still marked has to work, since the protection is
  // against writes only.
  EXPECT_EQ(Bus::g_ram_base[3 * 4096 + 8], 0x5A);

  Bus::ClearRAMCodePageFlags();
  EXPECT_FALSE(Bus::IsRAMCodePage(3));
  WriteWord(3 * 4096 + 8, 0x12345678);
  EXPECT_EQ(ReadWord(3 * 4096 + 8), 0x12345678u);
}

TEST_F(BusTest, BIOSIsMirroredThroughItsWindowAndChargesItsAccessTime)
{
  for (u32 i = 0; i < 16; i++)
    Bus::g_bios_base[i] = static_cast<u8>(0xA0 + i);

  // The address is 0x80000 into the window, where the image starts again, so it reads byte 0.
  EXPECT_EQ(Read(MemoryAccessSize::Byte, 0xBFC80000), 0xA0u);
  EXPECT_EQ(Read(MemoryAccessSize::Word, 0x1FC80004), 0xA7A6A5A4u);
  for (const MemoryAccessSize size : {MemoryAccessSize::Byte, MemoryAccessSize::HalfWord, MemoryAccessSize::Word})
    EXPECT_EQ(ReadCost(size, 0x1FC80000), Bus::g_bios_access_time[static_cast<u32>(size)]);

  // Writes are dropped.
  WriteWord(0xBFC00000, 0);
  // Byte 0 was filled with 0xA0 above, so a store that got through would show as 0.
  EXPECT_EQ(Bus::g_bios_base[0], 0xA0);
}

TEST_F(BusTest, ScratchpadAnswersOnlyItsFirstKilobyteAndNotInKSEG1)
{
  WriteWord(0x1F800010, 0xCAFEF00D);
  // Reads back through KSEG0 what was stored through KUSEG, as both segments show the scratchpad.
  EXPECT_EQ(ReadWord(0x9F800010), 0xCAFEF00Du);
  EXPECT_EQ(ReadCost(MemoryAccessSize::Word, 0x1F800010), 0u);

  // 0x400 is the first offset past the kilobyte. A read there gives all ones without an error, but
  // a write raises a bus error.
  EXPECT_EQ(ReadWord(0x1F800400), 0xFFFFFFFFu);
  EXPECT_FALSE(CPU::g_state.bus_error_pending);
  WriteWord(0x1F800400, 1);
  EXPECT_TRUE(CPU::g_state.bus_error_pending);

  // The flag stays set after the write above and has to be cleared, or the KSEG1 check below would
  // pass without testing anything.
  CPU::g_state.bus_error_pending = false;
  EXPECT_EQ(ReadWord(0xBF800010), 0xFFFFFFFFu);
  EXPECT_TRUE(CPU::g_state.bus_error_pending);
}

TEST_F(BusTest, CacheControlRegisterAndItsPage)
{
  WriteWord(0xFFFE0130, 0x1E988);
  EXPECT_EQ(CPU::g_state.cache_control, 0x1E988u);
  EXPECT_EQ(ReadWord(0xFFFE0130), 0x1E988u);
  EXPECT_FALSE(CPU::g_state.bus_error_pending);

  // Other words of the page follow the same split: reads give all ones without an error, and
  // writes raise one.
  EXPECT_EQ(ReadWord(0xFFFE0100), 0xFFFFFFFFu);
  EXPECT_FALSE(CPU::g_state.bus_error_pending);
  WriteWord(0xFFFE0100, 0);
  EXPECT_TRUE(CPU::g_state.bus_error_pending);
}

TEST_F(BusTest, UnmappedAccessesRaiseBusErrorsAndLog)
{
  LogRecorder log;
  // The accessing instruction, not the prefetched one after it.
  CPU::g_state.executing_pc = 0x80010000;
  CPU::g_state.pc = 0x80010004;
  // The unmapped read returns 32 set bits even for a halfword, and the log names the access size
  // and the executing address.
  EXPECT_EQ(Read(MemoryAccessSize::HalfWord, 0x1F900000), 0xFFFFFFFFu);
  EXPECT_TRUE(CPU::g_state.bus_error_pending);
  Write(MemoryAccessSize::Byte, 0x60000000, 0x12);
  ASSERT_EQ(log.Entries().size(), 2u);
  EXPECT_EQ(log.Entries()[0].message, "Invalid halfword read at address 0x1F900000, pc 0x80010000");
  EXPECT_EQ(log.Entries()[1].message, "Invalid byte write at address 0x60000000, value 0x00000012, pc 0x80010000");
}

TEST_F(BusTest, TTYCollectsLinesWithoutCarriageReturns)
{
  LogRecorder log;
  for (const char ch : std::string("A\rB\n\nC"))
    Bus::AddTTYCharacter(ch);
  // The carriage return is dropped, so A and B form one line. The second newline ends an empty
  // line and logs nothing, and C waits in the buffer for a newline.
  ASSERT_EQ(log.Entries().size(), 1u);
  EXPECT_EQ(log.Entries()[0].message, "\033[1;34mAB\033[0m");
  EXPECT_EQ(log.Entries()[0].function, "");
  Bus::AddTTYCharacter('\n');
  EXPECT_EQ(log.Entries().back().message, "\033[1;34mC\033[0m");
}

TEST_F(BusTest, SearchCoversAllOfRAMAndSkipsRegionsThatDoNotFit)
{
  ASSERT_TRUE(Bus::SetRAMSize(Bus::RAM_MAX_SIZE));
  // Without this register value the upper part of the 16 MiB would not be mapped; the pattern sits
  // at 14 MiB.
  WriteWord(RAM_SIZE_REGISTER, 0xF00);
  const u8 pattern[] = {0x13, 0x57, 0x9B, 0xDF};
  std::memcpy(Bus::g_ram_base + 0xE00010, pattern, sizeof(pattern));

  EXPECT_EQ(Bus::SearchMemory(0, pattern, nullptr, sizeof(pattern)), 0xE00010u);
  // Starting one byte past the match finds nothing, so the search does not wrap round to lower
  // addresses.
  EXPECT_EQ(Bus::SearchMemory(0xE00011, pattern, nullptr, sizeof(pattern)), std::nullopt);

  // With a mask only the masked bits have to match.
  const u8 loose[] = {0x10, 0x50, 0x90, 0xD0};
  const u8 mask[] = {0xF0, 0xF0, 0xF0, 0xF0};
  EXPECT_EQ(Bus::SearchMemory(0, loose, mask, sizeof(loose)), 0xE00010u);

  // A pattern longer than the scratchpad continues in the BIOS.
  std::vector<u8> long_pattern(0x500, 0x77);
  std::memset(Bus::g_bios_base + 0x100, 0x77, long_pattern.size());
  // The 0x500-byte pattern cannot fit in the scratchpad's 0x400 bytes, so the region is passed
  // over and the match is BIOS offset 0x100.
  EXPECT_EQ(Bus::SearchMemory(0x1F800000, long_pattern.data(), nullptr, static_cast<u32>(long_pattern.size())),
            0x1FC00100u);
  // BIOS memory is shared by the suite, so the filler is removed again.
  std::memset(Bus::g_bios_base + 0x100, 0, long_pattern.size());
}

TEST_F(BusTest, SaveStateRoundTripRestoresRAMRegistersAndTTY)
{
  ASSERT_TRUE(Bus::SetRAMSize(Bus::RAM_8MB_SIZE));
  WriteWord(RAM_SIZE_REGISTER, 0xB88);
  WriteWord(0x1F801010, 0x0013143F); // BIOS delay changes the BIOS access time
  // This address lies above 2 MiB, so it comes back correctly only if the load restores both the 8
  // MiB size and the register.
  WriteWord(0x00700000, 0x600DF00D);
  Bus::AddTTYCharacter('x');
  Bus::SetKernelInitialized();
  const Bus::AccessTimes bios_times = Bus::g_bios_access_time;

  // Room for the full RAM plus one page for the registers and other small fields.
  std::vector<u8> buffer(Bus::RAM_8MB_SIZE + 4096);
  StateWrapper writer(buffer.data(), buffer.size(), StateWrapper::Mode::Write, 73);
  ASSERT_TRUE(Bus::DoState(writer));

  // The size is changed between save and load, so the state itself has to bring 8 MiB back.
  ASSERT_TRUE(Bus::SetRAMSize(Bus::RAM_2MB_SIZE));
  StateWrapper reader(buffer.data(), buffer.size(), StateWrapper::Mode::Read, 73);
  ASSERT_TRUE(Bus::DoState(reader));
  // Equal positions mean that reading and writing walk through the same fields. A field handled in
  // one direction only would shift what follows it.
  EXPECT_EQ(reader.GetPosition(), writer.GetPosition());
  EXPECT_EQ(Bus::g_ram_size, Bus::RAM_8MB_SIZE);
  EXPECT_EQ(Bus::GetRAMSizeRegister(), 0xB88u);
  EXPECT_EQ(ReadWord(0x00700000), 0x600DF00Du);
  EXPECT_EQ(Bus::g_bios_access_time, bios_times);
  EXPECT_TRUE(Bus::IsKernelInitialized());

  LogRecorder log;
  // The x was saved as an unfinished line, and this newline completes it.
  Bus::AddTTYCharacter('\n');
  ASSERT_EQ(log.Entries().size(), 1u);
  EXPECT_EQ(log.Entries()[0].message, "\033[1;34mx\033[0m");
}

TEST_F(BusTest, OldSaveStatesReplaceTheBIOSAndMarkTheKernelInitialized)
{
  // Version 57 states carry the BIOS image after RAM and no kernel-initialized flag.
  std::vector<u8> buffer(Bus::RAM_2MB_SIZE + Bus::BIOS_SIZE + 4096);
  std::memset(Bus::g_bios_base, 0x11, Bus::BIOS_SIZE);
  StateWrapper writer(buffer.data(), buffer.size(), StateWrapper::Mode::Write, 57);
  ASSERT_TRUE(Bus::DoState(writer));
  // The BIOS is changed after saving, so finding 0x11 at the end means that it came from the
  // state.
  std::memset(Bus::g_bios_base, 0x22, Bus::BIOS_SIZE);

  LogRecorder log;
  StateWrapper reader(buffer.data(), buffer.size(), StateWrapper::Mode::Read, 57);
  ASSERT_TRUE(Bus::DoState(reader));
  EXPECT_EQ(Bus::g_bios_base[0x1234], 0x11);
  // With no flag in the state to read, the load has to set it itself.
  EXPECT_TRUE(Bus::IsKernelInitialized());
  ASSERT_FALSE(log.Entries().empty());
  EXPECT_EQ(log.Entries()[0].message, "Overwriting loaded BIOS with old save state.");
}

TEST_F(BusTest, StateWithUnsupportedRAMSizeFailsBeforeTouchingRAM)
{
  std::vector<u8> buffer(64, 0);
  const u32 bad_size = 0x300000;
  // The RAM size is the first field of the state, so four bytes are enough to make the load fail.
  std::memcpy(buffer.data(), &bad_size, sizeof(bad_size));
  WriteWord(0x100, 0xAABBCCDD);
  StateWrapper reader(buffer.data(), buffer.size(), StateWrapper::Mode::Read, 73);
  EXPECT_FALSE(Bus::DoState(reader));
  // The load has to reject the size before it copies any RAM, so the word written above and the 2
  // MiB size both remain.
  EXPECT_EQ(ReadWord(0x100), 0xAABBCCDDu);
  EXPECT_EQ(Bus::g_ram_size, Bus::RAM_2MB_SIZE);
}

// The exported object holds guest RAM and BIOS only, never the host pointers of the handler tables.
TEST_F(BusTest, ExportedMapKeepsContentsAndShowsNoHostPointers)
{
  WriteWord(RAM_SIZE_REGISTER, 0xB88);
  WriteWord(0x100, 0x12345678);
  Bus::g_bios_base[0x10] = 0x42;

  System::SetState(System::State::Paused);
  Error error;
  ASSERT_TRUE(Bus::ReallocateMemoryMap(true, &error)) << error.GetDescription();

  EXPECT_EQ(ReadWord(0x100), 0x12345678u);
  // With 8 MiB mapped over 2 MiB of RAM, 0x600100 wraps to 0x100. It reads correctly only if the
  // remade tables keep the mirrors.
  EXPECT_EQ(ReadWord(0x600100), 0x12345678u); // handlers follow the RAM_SIZE register
  EXPECT_EQ(Bus::g_bios_base[0x10], 0x42);

  // On Linux, POSIX shared memory objects appear under /dev/shm. The process id in the name keeps
  // parallel test runs apart.
  const std::string path = "/dev/shm/vorlax_" + std::to_string(getpid());
  struct stat st = {};
  ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
  // The exact size leaves no room for handler tables. It counts the largest RAM size, although
  // this machine has 2 MiB.
  EXPECT_EQ(static_cast<u64>(st.st_size), u64{Bus::RAM_MAX_SIZE} + Bus::BIOS_SIZE);
  std::ifstream exported(path, std::ios::binary);
  u32 exported_word = 0;
  // RAM starts the object, so a guest RAM address is also the file offset.
  exported.seekg(0x100);
  exported.read(reinterpret_cast<char*>(&exported_word), sizeof(exported_word));
  EXPECT_EQ(exported_word, 0x12345678u);

  ASSERT_TRUE(Bus::ReallocateMemoryMap(false, &error)) << error.GetDescription();
  System::SetState(System::State::Shutdown);
  // Going back to a private map has to remove the name as well, while the RAM contents move over
  // once more.
  EXPECT_NE(stat(path.c_str(), &st), 0);
  EXPECT_EQ(ReadWord(0x100), 0x12345678u);
}

} // namespace

// The new map is made before the old one goes: when it cannot be made, the machine keeps its memory.
TEST_F(BusTest, FailedReallocationKeepsTheOldMap)
{
  WriteWord(0x100, 0x0BADF00D);
  Bus::g_bios_base[0x10] = 0x42;
  // Kept to show later that the very same mapping is still in use, not a new one with copied
  // contents.
  u8* const ram_before = Bus::g_ram_base;

  // A folder in the place of the exported object's name makes creating it fail.
  const std::string blocker = "/dev/shm/vorlax_" + std::to_string(getpid());
  ASSERT_EQ(mkdir(blocker.c_str(), 0700), 0) << blocker;
  System::SetState(System::State::Paused);
  Error error;
  const bool reallocated = Bus::ReallocateMemoryMap(true, &error);
  // The state and the folder are put back before the checks, so later tests can export again
  // whatever the checks find.
  System::SetState(System::State::Shutdown);
  rmdir(blocker.c_str());

  EXPECT_FALSE(reallocated);
  EXPECT_TRUE(error.IsValid());
  EXPECT_EQ(Bus::g_ram_base, ram_before);
  EXPECT_EQ(ReadWord(0x100), 0x0BADF00Du);
  EXPECT_EQ(Bus::g_bios_base[0x10], 0x42);
}
