// The ZN boards' persistent-memory files: set-up, atomic saves at shutdown and the memory list.
#include "core/arcade/sony_zn/sony_zn_board.h"

#include "core/arcade_boards.h"
#include "core/cpu/cpu_core.h"
#include "core/timing_event.h"

#include "common/error.h"
#include "common/file_system.h"

#include "support/temp_dir.h"

#include "sony_zn_test_util.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A missing or unreadable file comes back as an empty vector, so a comparison with expected
// contents fails instead of dereferencing an empty optional.
std::vector<u8> ReadFile(const std::string& path)
{
  std::optional<HeapByteArray> data = FileSystem::ReadBinaryFile(path.c_str(), nullptr);
  return data ? std::vector<u8>(data->data(), data->data() + data->size()) : std::vector<u8>();
}

// An ASSERT in a helper returns only from the helper: a failed write is reported, but the calling
// test carries on.
void WriteFile(const std::string& path, const std::vector<u8>& data)
{
  ASSERT_TRUE(FileSystem::WriteBinaryFile(path.c_str(), data.data(), data.size(), nullptr));
}

std::string XXHSum(const std::string& path)
{
  return ArcadeTest::HashWithTool("xxhsum -H2", path);
}

// The record's hash in xxhsum's canonical form: the high half first, big-endian.
std::string CanonicalHash(const Arcade::NVRAMPersistenceState& record)
{
  // The array holds the hash least significant byte first, so the two loops walk it from 15 down
  // to 0. If contents_hash[i] were i, the text would be "0f0e0d...0100".
  std::string text;
  for (int i = 15; i >= 8; i--)
    text += fmt::format("{:02x}", record.contents_hash[i]);
  for (int i = 7; i >= 0; i--)
    text += fmt::format("{:02x}", record.contents_hash[i]);
  return text;
}

class SonyZNPersistenceTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // CPU state and timing events are global to the process, so each test clears what the one
    // before it left. The set's folder is only named here; a test that needs it beforehand creates
    // it.
    CPU::g_state = {};
    TimingEvents::Reset();
    m_folder = m_dir.File("nvram/set");
  }
  void TearDown() override { SonyZN::Shutdown(); }

  SonyZN::BoardState NewBoard(u8 kind)
  {
    SonyZN::BoardState board;
    board.boardType = kind;
    board.setName = "set";
    return board;
  }

  TestSupport::TempDir m_dir;
  std::string m_folder;
};

TEST_F(SonyZNPersistenceTest, ShortAT28C16FileIsRewrittenInFullAtShutdown)
{
  ASSERT_TRUE(FileSystem::CreateDirectory(m_folder.c_str(), true, nullptr));
  const std::string path = m_folder + "/at28c16";
  // The byte pattern repeats every 256 bytes (offset 300 holds 44), so misplaced old data would
  // show up in the comparison below.
  std::vector<u8> old(2048);
  for (u32 i = 0; i < old.size(); i++)
    old[i] = static_cast<u8>(i);
  WriteFile(path, old);

  SonyZN::BoardState board = NewBoard(SonyZN::KIND_ATLUS);
  ASSERT_TRUE(SonyZN::InitializeAT28C16(board, m_folder, nullptr, {}));
  // The dirty flag is what carries the longer image to the save at shutdown. Until then the
  // record's hash has to match the file as it stands on disk.
  EXPECT_TRUE(board.at28Dirty);
  EXPECT_EQ(CanonicalHash(board.at28c16Persistence), XXHSum(path));
  SonyZN::InstallContent(std::move(board));
  SonyZN::Shutdown();

  // The 2048 old bytes keep their place, and the last 32 of the 2080 are filled with 0xFF.
  std::vector<u8> expected(2080, 0xFF);
  std::copy(old.begin(), old.end(), expected.begin());
  EXPECT_EQ(ReadFile(path), expected);
}

TEST_F(SonyZNPersistenceTest, AT28C16SetUpRefusesWrongSizes)
{
  struct Case
  {
    u32 file_size;    // 0: no file
    u32 factory_size; // 0: none
    // Null means that set-up must succeed; otherwise this is the full message, with {} standing
    // for the folder.
    const char* error;
    bool seeded;
  };
  const Case cases[] = {
    {2079, 0, "Sony ZN AT28C16 '{}/at28c16' has size 2079; expected 2048 or 2080 bytes.", false},
    {0, 1024, "Sony ZN AT28C16 factory seed has size 1024; expected 2048 bytes.", false},
    {0, 2048, nullptr, true},
    {0, 0, nullptr, false},
  };
  for (const Case& c : cases)
  {
    // Each case has a folder of its own, such as nvram/2079-0, so a file written by one row cannot
    // change the next.
    const std::string folder = m_dir.File(fmt::format("nvram/{}-{}", c.file_size, c.factory_size));
    if (c.file_size)
    {
      ASSERT_TRUE(FileSystem::CreateDirectory(folder.c_str(), true, nullptr));
      WriteFile(folder + "/at28c16", std::vector<u8>(c.file_size, 0x11));
    }
    const std::vector<u8> factory(c.factory_size, 0x5A);
    SonyZN::BoardState board = NewBoard(SonyZN::KIND_ATLUS);
    Error error;
    ASSERT_EQ(SonyZN::InitializeAT28C16(board, folder, &error, factory), c.error == nullptr) << c.file_size;
    if (c.error)
    {
      // The pattern comes from the table at run time, and fmt accepts only compile-time patterns
      // unless they are wrapped in fmt::runtime.
      EXPECT_EQ(error.GetDescription(), fmt::format(fmt::runtime(c.error), folder));
      continue;
    }
    std::vector<u8> expected(2080, 0xFF);
    if (c.seeded)
      std::fill_n(expected.begin(), 2048, 0x5A);
    // No shutdown has run yet, so when there was no file, set-up itself must have written all 2080
    // bytes, seeded or blank.
    EXPECT_EQ(ReadFile(folder + "/at28c16"), expected);
    EXPECT_EQ(CanonicalHash(board.at28c16Persistence), XXHSum(folder + "/at28c16"));
  }

  // A folder without a parent cannot be made.
  SonyZN::BoardState board = NewBoard(SonyZN::KIND_ATLUS);
  Error error;
  EXPECT_FALSE(SonyZN::InitializeAT28C16(board, "relative", &error, {}));
  EXPECT_EQ(error.GetDescription(), "Failed to create Sony ZN AT28C16 persistence directory 'relative'.");
}

TEST_F(SonyZNPersistenceTest, SavesKilledMidWriteLeaveTheOldFiles)
{
  struct Case
  {
    u8 kind;
    const char* file;
    u32 size;
  };
  for (const Case c : {Case{SonyZN::KIND_ATLUS, "at28c16", 2080}, Case{SonyZN::KIND_ACCLAIM, "71256", 32768},
                       Case{SonyZN::KIND_TAITO_FX1B, "fm1208s", 512}})
  {
    SonyZN::BoardState board = NewBoard(c.kind);
    ASSERT_TRUE(SonyZN::InitializeAT28C16(board, m_folder, nullptr, {}));
    // The AT28C16 is set up for all three kinds; the Acclaim and Taito boards then open their
    // second memory, which is the file under test for them.
    const bool opened = c.kind == SonyZN::KIND_ACCLAIM      ? SonyZN::OpenAcclaimSRAM(board, nullptr)
                        : c.kind == SonyZN::KIND_TAITO_FX1B ? SonyZN::OpenTaitoFX1BFRAM(board, nullptr)
                                                            : true;
    ASSERT_TRUE(opened);
    const std::string path = m_folder + "/" + c.file;
    const std::vector<u8> old = ReadFile(path);
    // ReadFile returns an empty vector on failure, so without this check two failed reads would
    // later compare as equal.
    ASSERT_EQ(old.size(), c.size);

    // SRAM and FRAM live inside the board, so they must be changed before the move below. The
    // flags are set by hand because the arrays are filled directly.
    board.at28Dirty = board.sramDirty = board.framDirty = true;
    SonyZN::GetAT28C16Image().fill(0x00);
    board.sram.fill(0x00);
    board.fram.fill(0x00);
    SonyZN::InstallContent(std::move(board));

    // The child may write only a few bytes: the save stops part-way.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
      // By default SIGXFSZ ends the process when a write passes the size limit. Ignoring it makes
      // the write fail with an error, so the save's own failure path runs.
      signal(SIGXFSZ, SIG_IGN);
      // 100 bytes is below the smallest file tested, 512 bytes, so no full image can be written.
      const rlimit limit = {100, 100};
      setrlimit(RLIMIT_FSIZE, &limit);
      SonyZN::Shutdown();
      // _exit leaves at once, so the child never returns into the test runner or runs the
      // fixture's clean-up on the folder it shares with the parent.
      _exit(0);
    }
    int status = 0;
    // The child must have finished before the file is read, or the check could pass before the
    // save was even tried.
    waitpid(child, &status, 0);
    EXPECT_EQ(ReadFile(path), old) << c.file;

    // Without the limit the save goes through.
    SonyZN::Shutdown();
    // The fork gave the child a copy of the board, so the parent's dirty flags and zeroed images
    // are untouched by the failed save.
    EXPECT_EQ(ReadFile(path), std::vector<u8>(c.size, 0x00)) << c.file;
  }
}

TEST_F(SonyZNPersistenceTest, MemoryListFollowsTheBoard)
{
  struct Case
  {
    u8 kind;
    u8 acclaim_variant;
    std::vector<std::string_view> names;
  };
  // Acclaim variant 1 lists no 71256, while variant 0 does. The order counts too: the AT28C16
  // comes first in each list.
  const Case cases[] = {{SonyZN::KIND_ACCLAIM, 1, {"at28c16"}},
                        {SonyZN::KIND_ACCLAIM, 0, {"at28c16", "71256"}},
                        {SonyZN::KIND_TAITO_FX1B, 0, {"at28c16", "fm1208s"}}};
  for (const Case& c : cases)
  {
    SonyZN::BoardState board = NewBoard(c.kind);
    board.acclaimVariant = c.acclaim_variant;
    // The list is built from the installed board, not from a local one, so the board has to be
    // handed over first.
    SonyZN::InstallContent(std::move(board));
    std::vector<Arcade::NVRAMComponent> components;
    SonyZN::GetNVRAMRegions(components);
    std::vector<std::string_view> names;
    for (const Arcade::NVRAMComponent& component : components)
      names.push_back(component.name);
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(components[0].size, 2080u);
  }
}

} // namespace
