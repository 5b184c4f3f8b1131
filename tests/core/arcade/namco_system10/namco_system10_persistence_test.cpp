/*
 * Exercises the load and save path of the System 10 runtime against files under a temporary data
 * folder. A typical test boots from content built in memory, alters a chip or RAM, shuts down,
 * then boots again or reads the file to see what was stored. SavePersistence both writes and ends
 * the runtime, so a reference taken from GetRuntime is dead after it and a new boot becomes
 * possible. Tests that must inspect the runtime after a save call SaveMemNPersistence instead,
 * which leaves it running.
 */
#include "core/arcade/namco_system10/namco_system10_runtime.h"

#include "common/error.h"
#include "common/file_system.h"

#include "namco_system10_fixture.h"
#include "support/child_process.h"
#include "support/log_recorder.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using Arcade::Namco::System10MEMNContent;
using NamcoSystem10::NANDDevice;
using NamcoSystem10::RuntimeState;

namespace {

// Chip i is filled with this value plus i, so chips 0 to 2 hold 0x10, 0x11 and 0x12. The first
// byte alone then tells whether an image came from the content or from a saved file.
constexpr u8 DATABASE_BYTE = 0x10;

System10MEMNContent MakeMemN(std::string_view profile = "ns10_taiko2")
{
  System10MEMNContent content;
  content.set_name = "memnset";
  content.profile = NamcoSystem10::FindMemNProfile(profile);
  for (u8 i = 0; i < 3; i++)
    content.nand_images.emplace_back(NANDDevice::SMALL_IMAGE_SIZE, static_cast<u8>(DATABASE_BYTE + i));
  return content;
}

// The canonical XXH128 text of a record: the high half, then the low half, in hex.
std::string DigestText(const Arcade::NVRAMPersistenceState& record)
{
  // The record stores the low half in its first eight bytes, while the text puts the high half
  // first, so the two are read apart and swapped. Padding to 16 digits matters: halves of 1 and 2
  // must give 0000000000000001 followed by 0000000000000002.
  u64 low = 0, high = 0;
  std::memcpy(&low, record.contents_hash.data(), sizeof(low));
  std::memcpy(&high, record.contents_hash.data() + sizeof(low), sizeof(high));
  return fmt::format("{:016x}{:016x}", high, low);
}

// Writes past the chip's command interface, so the dirty flag has to be set by hand; a save skips
// a chip whose flag is clear.
void Change(NANDDevice& chip, u8 value)
{
  chip.image[0] = value;
  chip.dirty = true;
}

class NamcoSystem10PersistenceTest : public NamcoSystem10Fixture
{
protected:
  std::string SetPath(const std::string& set, const std::string& name = {}) const
  {
    const std::string folder = m_data.Path() + "/nvram/" + set;
    return name.empty() ? folder : folder + "/" + name;
  }

  void WriteFile(const std::string& path, size_t size, u8 value) const
  {
    // An output stream does not create folders, so the parents have to exist before it opens.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before a following boot reads it. A size of 0 leaves an empty file.
    std::ofstream(path, std::ios::binary) << std::string(size, static_cast<char>(value));
  }

  // A missing file yields an empty vector rather than an error, which is why callers assert the
  // size before they index.
  static std::vector<u8> ReadFile(const std::string& path)
  {
    std::ifstream in(path, std::ios::binary);
    return std::vector<u8>(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_F(NamcoSystem10PersistenceTest, MemNLoadsSavedChipsAndRefusesWrongSizes)
{
  // Only chip 1 gets a file, so chips 0 and 2 must keep their content images while chip 1 changes
  // from 0x11 to 0x77.
  WriteFile(SetPath("memnset", "nand1"), NANDDevice::SMALL_IMAGE_SIZE, 0x77);
  ASSERT_TRUE(NamcoSystem10::InitializeMemN(MakeMemN(), nullptr));
  RuntimeState& runtime = *NamcoSystem10::GetRuntime();
  EXPECT_EQ(runtime.nand_devices[0].image[0], DATABASE_BYTE);
  EXPECT_EQ(runtime.nand_devices[1].image[0], 0x77);
  EXPECT_EQ(runtime.nand_devices[2].image[0], DATABASE_BYTE + 2);
  // A record is filled in even when there was no file to load; file_existed is what tells the two
  // cases apart.
  EXPECT_TRUE(runtime.nand_records[0].recorded);
  EXPECT_FALSE(runtime.nand_records[0].file_existed);
  EXPECT_EQ(runtime.nand_records[0].path, SetPath("memnset", "nand0"));
  EXPECT_TRUE(runtime.nand_records[1].file_existed);
  // Ends the runtime, without which the next boot would be refused as already active. No chip is
  // dirty, so no nand0 file appears that would block the folder made further down.
  NamcoSystem10::SavePersistence();

  WriteFile(SetPath("memnset", "nand2"), NANDDevice::SMALL_IMAGE_SIZE - 1, 0x77);
  Error error;
  TestSupport::LogRecorder log;
  EXPECT_FALSE(NamcoSystem10::InitializeMemN(MakeMemN(), &error));
  EXPECT_EQ(error.GetDescription(), fmt::format("Namco System 10 MEM(N) NAND '{}' has invalid size {}; expected {} bytes.",
                                                SetPath("memnset", "nand2"), NANDDevice::SMALL_IMAGE_SIZE - 1,
                                                NANDDevice::SMALL_IMAGE_SIZE));
  EXPECT_TRUE(log.Contains(fmt::format("System 10 MEM(N) malformed persistence canonical_set='memnset' nand=2 "
                                       "path='{}' actual_size={} expected_size={}.",
                                       SetPath("memnset", "nand2"), NANDDevice::SMALL_IMAGE_SIZE - 1,
                                       NANDDevice::SMALL_IMAGE_SIZE)));
  // A refused file leaves no runtime, so the next boot needs no shutdown first.
  EXPECT_EQ(NamcoSystem10::GetRuntime(), nullptr);

  // The short nand2 file is still on disk, yet the error expected here names nand0: chips are
  // checked in order and the first bad one ends the boot.
  std::filesystem::create_directories(SetPath("memnset", "nand0"));
  EXPECT_FALSE(NamcoSystem10::InitializeMemN(MakeMemN(), &error));
  EXPECT_EQ(error.GetDescription(), fmt::format("Namco System 10 MEM(N) NAND '{}' is not a regular file.",
                                                SetPath("memnset", "nand0")));

  // An empty file counts as a wrong size, not as a missing file, so it stops the boot too.
  WriteFile(SetPath("mrdrilr2", "28f640j5"), 0, 0);
  EXPECT_FALSE(NamcoSystem10::InitializeMemM(MakeSystem10MemM(), &error));
  EXPECT_EQ(error.GetDescription(), fmt::format("Namco System 10 MEM(M) flash '{}' has invalid size 0; expected {} bytes.",
                                                SetPath("mrdrilr2", "28f640j5"), NamcoSystem10::PROGRAM_FLASH_SIZE));
}

TEST_F(NamcoSystem10PersistenceTest, MemNSavesOnlyChangedChipsAndReadsThemBack)
{
  ASSERT_TRUE(NamcoSystem10::InitializeMemN(MakeMemN(), nullptr));
  NamcoSystem10::SavePersistence();
  // With nothing dirty, not even the folder is created.
  EXPECT_FALSE(std::filesystem::exists(m_data.Path() + "/nvram"));

  ASSERT_TRUE(NamcoSystem10::InitializeMemN(MakeMemN(), nullptr));
  Change(NamcoSystem10::GetRuntime()->nand_devices[1], 0x01);
  NamcoSystem10::Reset(); // dirty flags survive resets
  NamcoSystem10::SavePersistence();
  EXPECT_FALSE(std::filesystem::exists(SetPath("memnset", "nand0")));
  EXPECT_FALSE(std::filesystem::exists(SetPath("memnset", "nand2")));
  const std::vector<u8> saved = ReadFile(SetPath("memnset", "nand1"));
  ASSERT_EQ(saved.size(), NANDDevice::SMALL_IMAGE_SIZE);
  EXPECT_EQ(saved[0], 0x01);

  ASSERT_TRUE(NamcoSystem10::InitializeMemN(MakeMemN(), nullptr));
  RuntimeState& runtime = *NamcoSystem10::GetRuntime();
  // Compares the whole image: 0x01 in the first byte and the content's 0x11 in the rest. Loading
  // must not mark the chip dirty, or each shutdown would rewrite an unchanged file.
  EXPECT_EQ(runtime.nand_devices[1].image, saved);
  EXPECT_FALSE(runtime.nand_devices[1].IsDirty());

  // The digest is the file's XXH3-128.
  const std::string output = m_data.File("xxhsum.txt");
  // An independent tool hashes the saved file, so the check does not rely on the emulator's own
  // hashing. The test needs xxhsum at this path; -H2 selects the 128-bit variant.
  const pid_t pid = TestSupport::SpawnWithOutput({"/usr/bin/xxhsum", "-H2", SetPath("memnset", "nand1")}, output);
  ASSERT_EQ(TestSupport::WaitForExit(pid, 30), 0);
  const std::vector<u8> text = ReadFile(output);
  // xxhsum prints the digest, two spaces and the path as it was given, so the same path string
  // must be used in both places.
  const std::string line = DigestText(runtime.nand_records[1]) + "  " + SetPath("memnset", "nand1");
  EXPECT_NE(std::string(text.begin(), text.end()).find(line), std::string::npos) << line;
}

TEST_F(NamcoSystem10PersistenceTest, AFailedChipDoesNotStopTheOthers)
{
  // The boot has to come before the folder is made, because a boot that finds a folder in place of
  // nand0 is refused.
  ASSERT_TRUE(NamcoSystem10::InitializeMemN(MakeMemN(), nullptr));
  // A non-empty folder where chip 0's file belongs cannot be replaced.
  WriteFile(SetPath("memnset", "nand0") + "/keep", 1, 0);
  RuntimeState& runtime = *NamcoSystem10::GetRuntime();
  Change(runtime.nand_devices[0], 0x02);
  Change(runtime.nand_devices[2], 0x03);
  TestSupport::LogRecorder log;
  NamcoSystem10::SaveMemNPersistence(runtime);
  EXPECT_TRUE(log.Contains(fmt::format("System 10 MEM(N) NAND save failed canonical_set='memnset' nand=0 path='{}'.",
                                       SetPath("memnset", "nand0"))));
  // The failed chip stays dirty so a later save can try again, while chip 2 is written and cleared
  // although it comes after the failure.
  EXPECT_TRUE(runtime.nand_devices[0].IsDirty());
  EXPECT_FALSE(runtime.nand_devices[2].IsDirty());
  EXPECT_EQ(ReadFile(SetPath("memnset", "nand2"))[0], 0x03);
  EXPECT_TRUE(runtime.nand_records[2].file_existed);
  // Clears the flag left by the failed save, so a later shutdown does not try this chip again.
  runtime.nand_devices[0].ClearDirty();
}

TEST_F(NamcoSystem10PersistenceTest, AKilledWriterLeavesTheOldFile)
{
  ASSERT_TRUE(NamcoSystem10::InitializeMemN(MakeMemN(), nullptr));
  Change(NamcoSystem10::GetRuntime()->nand_devices[0], 0x04);
  // Puts a complete first version on disk, with 0x04 in its first byte, for the interrupted save
  // to threaten.
  NamcoSystem10::SavePersistence();
  const std::vector<u8> before = ReadFile(SetPath("memnset", "nand0"));
  ASSERT_EQ(before.size(), NANDDevice::SMALL_IMAGE_SIZE);

  ASSERT_TRUE(NamcoSystem10::InitializeMemN(MakeMemN(), nullptr));
  RuntimeState& runtime = *NamcoSystem10::GetRuntime();
  Change(runtime.nand_devices[0], 0x05);
  // The child saves from its own copy of the runtime, so the parent's chip stays dirty whatever
  // happens there.
  const pid_t pid = fork();
  ASSERT_NE(pid, -1);
  if (pid == 0)
  {
    // 0x10000 is 65536 bytes, far less than an image. The write that would pass it raises SIGXFSZ,
    // which by default kills the process in the middle of the save; the core limit of 0 suppresses
    // the dump that signal would cause.
    const rlimit file_limit = {0x10000, 0x10000};
    const rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    setrlimit(RLIMIT_FSIZE, &file_limit);
    NamcoSystem10::SaveMemNPersistence(runtime);
    // Reached only if the save returns, which then fails the signal check in the parent. _exit
    // skips exit handlers and destructors, so the child cannot clean up the folder the parent
    // still uses.
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ);
  // Holds only if the new image is not written over the old file in place; that would leave at
  // most 65536 bytes, starting with 0x05.
  EXPECT_EQ(ReadFile(SetPath("memnset", "nand0")), before);
  runtime.nand_devices[0].ClearDirty();
}

TEST_F(NamcoSystem10PersistenceTest, MemMFlashRoundTrip)
{
  ASSERT_TRUE(NamcoSystem10::InitializeMemM(MakeSystem10MemM(), nullptr));
  RuntimeState& runtime = *NamcoSystem10::GetRuntime();
  EXPECT_EQ(runtime.flash_path, SetPath("mrdrilr2", "28f640j5"));
  // Offsets count 16-bit words, so word 0x10 lands at bytes 0x20 and 0x21, low byte first: 0x34,
  // then 0x12. The value of the second write is the one stored.
  NamcoSystem10::WriteFlash(runtime, 0x10, 0x40);
  NamcoSystem10::WriteFlash(runtime, 0x10, 0x1234);
  EXPECT_TRUE(runtime.flash_dirty);
  NamcoSystem10::SavePersistence();

  ASSERT_TRUE(NamcoSystem10::InitializeMemM(MakeSystem10MemM(), nullptr));
  RuntimeState& again = *NamcoSystem10::GetRuntime();
  EXPECT_EQ(again.program_flash[0x20], 0x34);
  EXPECT_EQ(again.program_flash[0x21], 0x12);
  EXPECT_FALSE(again.flash_dirty);
  EXPECT_TRUE(again.flash_record.file_existed);

  std::vector<Arcade::NVRAMComponent> regions;
  NamcoSystem10::GetNVRAMRegions(regions);
  ASSERT_EQ(regions.size(), 1u);
  EXPECT_EQ(regions[0].name, "28f640j5");
  EXPECT_EQ(regions[0].size, NamcoSystem10::PROGRAM_FLASH_SIZE);
  // The region points at the record inside the runtime, so the list must not be used after a
  // shutdown.
  EXPECT_EQ(regions[0].persistence, &again.flash_record);
}

TEST_F(NamcoSystem10PersistenceTest, MGEXIOBackupIsWrittenAtEveryShutdown)
{
  WriteFile(SetPath("memnset", "mgexio_ram"), 0x4000, 0x5A);
  // The recorder must exist before the boot, since the size warning is logged during it. Unlike a
  // NAND file, a backup of the wrong size (0x4000, half of 0x8000) does not stop the boot.
  TestSupport::LogRecorder log;
  ASSERT_TRUE(NamcoSystem10::InitializeMemN(MakeMemN("ns10_ballpom"), nullptr));
  RuntimeState& runtime = *NamcoSystem10::GetRuntime();
  ASSERT_NE(runtime.mgexio, nullptr);
  u8* ram = runtime.mgexio->GetBackupRAM();
  EXPECT_EQ(ram[0], 0) << "a file of the wrong size is ignored";
  EXPECT_TRUE(runtime.mgexio_record.file_existed);
  EXPECT_TRUE(log.Contains(fmt::format("System 10 MGEXIO backup RAM '{}' has size 16384, expected 32768.",
                                       SetPath("memnset", "mgexio_ram"))));

  std::vector<Arcade::NVRAMComponent> regions;
  NamcoSystem10::GetNVRAMRegions(regions);
  std::vector<std::string_view> names;
  for (const Arcade::NVRAMComponent& region : regions)
    names.push_back(region.name);
  EXPECT_EQ(names, (std::vector<std::string_view>{"nand0", "nand1", "nand2", "mgexio_ram"}));

  // No dirty flag is set here: the backup RAM is changed through a raw pointer, and the save
  // writes it all the same, replacing the short file.
  std::fill(ram, ram + NamcoSystem10::MGEXIO_BACKUP_SIZE, u8{0xAA});
  NamcoSystem10::SavePersistence();
  EXPECT_EQ(ReadFile(SetPath("memnset", "mgexio_ram")), std::vector<u8>(NamcoSystem10::MGEXIO_BACKUP_SIZE, 0xAA));

  ASSERT_TRUE(NamcoSystem10::InitializeMemN(MakeMemN("ns10_ballpom"), nullptr));
  NamcoSystem10::MGEXIOBoard& board = *NamcoSystem10::GetRuntime()->mgexio;
  EXPECT_EQ(board.GetBackupRAM()[0x7FFF], 0xAA);
  // Starts at 0xFF so that the 0 expected below must come from the read. Address 0x8000 is the
  // first one past the backup RAM, whose last byte is 0x7FFF.
  u8 above = 0xFF;
  NamcoSystem10::MGEXIOBoard::ReadMemory(&board, 0x8000, &above);
  EXPECT_EQ(above, 0);
  NamcoSystem10::SavePersistence();
  EXPECT_FALSE(std::filesystem::exists(SetPath("memnset", "nand0")));
}

TEST_F(NamcoSystem10PersistenceTest, CyberLeadLEDBoardHoldsSavesWhileBusy)
{
  ASSERT_TRUE(NamcoSystem10::InitializeMemN(MakeMemN(), nullptr));
  RuntimeState& runtime = *NamcoSystem10::GetRuntime();
  // The board's state is set by hand on an ordinary boot. The flash is left in its program state,
  // which alone must not block saving while the board is not present.
  runtime.cyber_lead_present = true;
  runtime.cabinet.led_flash_path = SetPath("memnset", "cl1-leda.ic5");
  runtime.cabinet.led_board->flash_state = CyberLead::FlashState::Program;

  // Without firmware the LED board never holds a save.
  std::string text, reason;
  Error error;
  EXPECT_TRUE(NamcoSystem10::CanSaveState(&error));
  EXPECT_FALSE(NamcoSystem10::DeferStateSave(reason));
  NamcoSystem10::FormatHardwareInfo(text);
  EXPECT_EQ(text, "cyberlead_led=absent\ncyberlead_led_hardware=disabled\n");

  runtime.cabinet.led_board->present = true;
  runtime.cyber_lead_hardware = true;
  EXPECT_FALSE(NamcoSystem10::CanSaveState(&error));
  EXPECT_EQ(error.GetDescription(), "The Cyber Lead LED board is still initializing or programming its flash. Try "
                                    "saving again after it finishes.");
  // The same busy state has two answers: CanSaveState refuses with an error, while DeferStateSave
  // returns true with a reason to wait.
  EXPECT_TRUE(NamcoSystem10::DeferStateSave(reason));
  EXPECT_EQ(reason, "The Cyber Lead LED board is busy. The state will be saved as soon as it finishes (up to 30 "
                    "seconds).");
  text.clear();
  NamcoSystem10::FormatHardwareInfo(text);
  EXPECT_EQ(text, "cyberlead_led=present\n");
  std::vector<Arcade::NVRAMComponent> regions;
  NamcoSystem10::GetNVRAMRegions(regions);
  // Three NAND chips come first, so the LED flash is the fourth region, at index 3.
  ASSERT_EQ(regions.size(), 4u);
  EXPECT_EQ(regions[3].name, "cyberlead_led");
  EXPECT_EQ(regions[3].size, CyberLead::LED_FLASH_SIZE);

  // Answered and idle, its flash in read state: free to save.
  runtime.cabinet.led_board->flash_state = CyberLead::FlashState::Read;
  runtime.cabinet.led_board_answered = true;
  runtime.cabinet.enable_acknowledged = true;
  EXPECT_TRUE(NamcoSystem10::CanSaveState(nullptr));
  EXPECT_FALSE(NamcoSystem10::DeferStateSave(reason));
}

} // namespace
