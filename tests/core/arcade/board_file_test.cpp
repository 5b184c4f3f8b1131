// Board memory files that are not what the board takes: each board refuses them by their kind and
// size alone, with its message, and leaves them as they were.
#include "core/arcade/konami/konami_gq_eeprom.h"
#include "core/arcade/konami/konami_gv.h"
#include "core/arcade/konami/konami_gv_eeprom.h"
#include "core/arcade/konami/konami_gv_flash.h"
#include "core/arcade/namco_system10/namco_system10_runtime.h"
#include "core/arcade/namco_system12/namco_system12_board.h"
#include "core/arcade/sony_zn/sony_zn_board.h"
#include "core/arcade/sony_zn/sony_zn_gnet.h"
#include "core/emu_folders.h"

#include "common/error.h"
#include "common/file_system.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Too large for 32 bits: a size cut to 32 bits would read as 2 GiB. The shift needs the u64
// operand, since 6 << 30 overflows an int.
constexpr u64 SPARSE_SIZE = u64{6} << 30;

enum class Kind
{
  Sparse6GiB,
  FIFO,
  Folder,
  WrongSize,
};

// One board under test. The `open` wrappers hide how each board is told its set and folder, so a
// single loop can drive them all.
struct BoardRow
{
  const char* what;      // the device as its messages name it
  const char* file;      // below the set's folder
  u64 wrong_size;        // one the board does not take
  // Formatted at run time with both arguments; the two EEPROM messages leave {1} out, which fmt
  // accepts.
  const char* size_text; // the board's own message: {0} the path, {1} the size
  std::function<bool(const std::string& set_folder, Error* error)> open;
};

bool OpenZNAT28C16(const std::string& folder, Error* error)
{
  SonyZN::BoardState board;
  board.setName = "set";
  return SonyZN::InitializeAT28C16(board, folder, error, {});
}

bool OpenZNSRAM(const std::string& folder, Error* error)
{
  SonyZN::BoardState board;
  board.boardType = SonyZN::KIND_ACCLAIM;
  board.setName = "set";
  board.persistenceDirectory = folder;
  return SonyZN::OpenAcclaimSRAM(board, error);
}

// The seed has the full flash size, which leaves the file on disk as the only thing of the wrong
// size.
bool OpenGNetU30(const std::string& folder, Error* error)
{
  SonyZN::BoardState board;
  board.boardType = SonyZN::KIND_TAITO_GNET;
  board.setName = "set";
  board.persistenceDirectory = folder;
  std::vector<u8> seed(SonyZN::GNET_U30_SIZE, 0xFF);
  Arcade::NVRAMPersistenceState record;
  return SonyZN::LoadGNetFlashPersistence(board, "U30", seed, SonyZN::GNET_U30_SIZE, record, error);
}

// The folder is ignored because this call takes none: the path follows from the set name and
// `EmuFolders::DataRoot`, which the fixture points at the temporary folder.
bool OpenSystem10Flash(const std::string&, Error* error)
{
  NamcoSystem10::RuntimeState runtime;
  runtime.set_name = "set";
  return NamcoSystem10::LoadMemMProgramFlashPersistence(runtime, error);
}

// Finds its file through the data root too, so the set name must match the fixture's folder.
bool OpenSystem12AT28C16(const std::string&, Error* error)
{
  NamcoSystem12::BoardState board;
  board.content.set_name = "set";
  return NamcoSystem12::LoadEEPROM(board, error);
}

bool OpenGQEEPROM(const std::string& folder, Error* error)
{
  // This EEPROM lives in module state rather than in a board object, so it is shut down whatever
  // the outcome, before the next kind is tried.
  const bool opened = KonamiGQEEPROM::Initialize("cryptklr", folder, error);
  KonamiGQEEPROM::Shutdown();
  return opened;
}

bool OpenGVEEPROM(const std::string& folder, Error* error)
{
  Konami::GVBoardState board;
  board.canonicalSet = "set";
  board.persistenceDirectory = folder;
  return Konami::LoadEEPROM(board, error);
}

bool OpenGVSharpFlash(const std::string& folder, Error* error)
{
  Konami::GVBoardState board;
  board.canonicalSet = "set";
  board.persistenceDirectory = folder;
  return Konami::InitializeSharpFlash(board, error);
}

// Moves the global data root into a temporary folder for each test and puts it back afterwards, so
// that boards which work out their own path and boards which are handed one meet at the same file.
class BoardFileTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    m_saved_data_root = EmuFolders::DataRoot;
    EmuFolders::DataRoot = m_dir.Path();
    // The last part is the set name "set" used by the wrappers above. The folder itself is made in
    // `Make`.
    m_folder = m_dir.File("nvram/set");
  }
  void TearDown() override { EmuFolders::DataRoot = m_saved_data_root; }

  // Puts `kind` at `path` (the set's folder is created first).
  void Make(const std::string& path, Kind kind, u64 wrong_size)
  {
    // Needed for every case, as the test deletes the folder after each one.
    ASSERT_TRUE(FileSystem::CreateDirectory(m_folder.c_str(), true, nullptr));
    switch (kind)
    {
      case Kind::Sparse6GiB:
      case Kind::WrongSize:
      {
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        const u64 size = kind == Kind::Sparse6GiB ? SPARSE_SIZE : wrong_size;
        // Sets the length without writing data, so the 6 GiB file costs next to no disk space or
        // time.
        ASSERT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
        close(fd);
        break;
      }
      case Kind::FIFO:
        // Opening a FIFO to read normally blocks until a writer appears, and there is none here: a
        // board that opened it before checking its kind could hang the test.
        ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
        break;
      case Kind::Folder:
        ASSERT_TRUE(FileSystem::CreateDirectory(path.c_str(), false, nullptr));
        break;
    }
  }

  // The kind and size found at `path` afterwards, to show the board left it alone.
  static std::pair<mode_t, u64> Look(const std::string& path)
  {
    // `lstat` describes the path itself, so a symbolic link put in its place would show as a
    // change.
    struct stat st = {};
    if (lstat(path.c_str(), &st) != 0)
      return {0, 0};
    // The size is kept for regular files only. A path that has vanished gives {0, 0}, which
    // differs from anything `Make` creates.
    return {st.st_mode & S_IFMT, S_ISREG(st.st_mode) ? static_cast<u64>(st.st_size) : 0};
  }

  TestSupport::TempDir m_dir;
  std::string m_folder;
  std::string m_saved_data_root;
};

TEST_F(BoardFileTest, FilesOfAnotherKindOrSizeAreRefusedUnread)
{
  // Most wrong sizes sit one byte from a size the board takes, to catch a loose comparison: 2079
  // against 2080, 32767 against 32768, 0x800001 against 8388608.
  const BoardRow boards[] = {
    {"Sony ZN AT28C16", "at28c16", 2079, "Sony ZN AT28C16 '{0}' has size {1}; expected 2048 or 2080 bytes.",
     OpenZNAT28C16},
    {"Sony ZN Acclaim 71256 SRAM", "71256", 32767,
     "Sony ZN Acclaim 71256 SRAM '{0}' has size {1}; expected 32768 bytes.", OpenZNSRAM},
    {"SonyZN.GNet U30 flash", "u30", 4096, "SonyZN.GNet U30 flash '{0}' has size {1}; expected 2097152 bytes.",
     OpenGNetU30},
    {"Namco System 10 MEM(M) flash", "28f640j5", 0x800001,
     "Namco System 10 MEM(M) flash '{0}' has invalid size {1}; expected 8388608 bytes.", OpenSystem10Flash},
    {"Namco System 12 AT28C16", "at28c16", 2081,
     "Namco System 12 AT28C16 '{0}' has invalid size {1}; expected 2048 or 2080 bytes.", OpenSystem12AT28C16},
    {"Konami GQ EEPROM", "eeprom", 127, "Konami GQ EEPROM '{0}' has invalid size; expected 128 bytes.", OpenGQEEPROM},
    {"Konami GV EEPROM", "eeprom", 256, "Konami GV EEPROM '{0}' has invalid size; expected 128 bytes.", OpenGVEEPROM},
    {"Konami GV Sharp flash", "flash", 1, "Konami GV Sharp flash '{0}' has invalid size {1}; required 524288 bytes.",
     OpenGVSharpFlash},
  };
  const std::pair<Kind, const char*> kinds[] = {
    {Kind::Sparse6GiB, "6 GiB sparse file"},
    {Kind::FIFO, "FIFO"},
    {Kind::Folder, "folder"},
    {Kind::WrongSize, "wrong size"},
  };

  // Eight boards times four kinds, 32 cases, each starting from an empty set folder.
  for (const BoardRow& board : boards)
  {
    for (const auto& [kind, kind_name] : kinds)
    {
      SCOPED_TRACE(fmt::format("{}: {}", board.what, kind_name));
      const std::string path = m_folder + "/" + board.file;
      Make(path, kind, board.wrong_size);
      // Taken before the board sees the path, to compare with afterwards.
      const std::pair<mode_t, u64> before = Look(path);

      Error error;
      EXPECT_FALSE(board.open(m_folder, &error));
      // The kind is judged before the size, so a FIFO or folder gets the same sentence from every
      // board. For the others the row's text is filled in, e.g. "Namco System 12 AT28C16 '<path>'
      // has invalid size 2081; expected 2048 or 2080 bytes."
      std::string expected;
      if (kind == Kind::FIFO || kind == Kind::Folder)
        expected = fmt::format("{} '{}' is not a regular file.", board.what, path);
      else
        expected = fmt::format(fmt::runtime(board.size_text), path, kind == Kind::Sparse6GiB ? SPARSE_SIZE : board.wrong_size);
      EXPECT_EQ(error.GetDescription(), expected);
      EXPECT_EQ(Look(path), before) << "the refused file is left as it was";

      // The next case uses the same path, and `mkfifo` fails on one that exists. Two boards also
      // share the name "at28c16".
      ASSERT_TRUE(FileSystem::RecursiveDeleteDirectory(m_folder.c_str()));
    }
  }
}

} // namespace
