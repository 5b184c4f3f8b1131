// Arcade states of a booted arcade machine whose handler is a recording double: saving, the load
// checks and rollback, and the save that waits for a busy board.
#include "../../arcade/arcade_test_util.h"
#include "arcade_save_files.h"

#include "core/arcade/machine_handler_registry.h"
#include "core/arcade_machine_handler.h"
#include "core/arcade_save_state.h"
#include "core/bus.h"
#include "core/hotkeys.h"
#include "core/host.h"
#include "core/input_hooks.h"
#include "core/save_state.h"
#include "core/settings.h"
#include "core/system.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/memory_settings_interface.h"
#include "common/path.h"
#include "common/state_wrapper.h"

#include "support/file_size_limit.h"
#include "support/gpu_frames.h"
#include "support/host_error_reports.h"
#include "support/log_recorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <sys/stat.h>

namespace {

using ArcadeSaveState::Metadata;

// What the double reports, changed by the tests between calls.
struct BoardControl
{
  std::vector<u8> eeprom;
  // The handler hands out a pointer to this record, so a new path or hash set by a test is what
  // the next NVRAM check reads, without a reboot.
  Arcade::NVRAMPersistenceState persistence;
  // Drives both CanSaveState and DeferStateSave, so the refusal and the request to wait cannot
  // disagree.
  bool busy = false;
  u32 state_version = 1;
  // Counts refused and granted calls alike, which lets a test match polls against questions put to
  // the board.
  u32 can_save_calls = 0;
  // The one value the double itself puts into a state. It starts at 0, so a test that sets it to 5
  // or 9 after saving can tell a load (back to 0) from a rollback (back to 5).
  u32 board_register = 0;
  // The board's persistence writer: asked on every restore, refused while a state loads.
  u32 writes_asked = 0;
  // Stays behind writes_asked when a restore happened during a state load: 1 asked and 0 done
  // means the board was restored and its writer held back.
  u32 writes_done = 0;
};
// Shared by the tests and the handler, because the registry creates handlers through a plain
// function that carries no test context. SetUp resets it before each boot, otherwise counters and
// contents would leak from one test into the next.
BoardControl s_board;

// The names come back sorted, so two listings of an unchanged folder compare equal with a plain
// ==.
std::vector<std::string> ListFiles(const std::string& folder)
{
  std::vector<FileSystem::FindResult> found;
  FileSystem::FindFiles(folder.c_str(), "*", FileSystem::FindFlags::Files | FileSystem::Sorted, &found);
  std::vector<std::string> names;
  for (const FileSystem::FindResult& file : found)
    names.push_back(file.file_name);
  return names;
}

// Counts the request before looking at the load flag, then leaves without touching the file if a
// state is loading. The order matters: with the count after the check, a suppressed write would
// look the same as a restore that did not reach the board.
void WritePersistenceLikeABoard()
{
  s_board.writes_asked++;
  if (System::IsArcadeStateLoadInProgress())
    return;
  s_board.writes_done++;
  FileSystem::WriteBinaryFile(s_board.persistence.path.c_str(), s_board.eeprom.data(), s_board.eeprom.size(), nullptr);
}

// Keeps no data of its own and answers from s_board, so a test can change the board's behaviour
// while the machine runs.
class RecordingHandler final : public Arcade::MachineHandler
{
public:
  bool SupportsSaveStates(const ArcadeDatabase::GameEntry&) const override { return true; }
  u32 GetStateVersion() const override { return s_board.state_version; }
  void AppendNVRAMComponents(std::vector<Arcade::NVRAMComponent>& components) const override
  {
    // Passes the address of the live EEPROM bytes, so a test that edits s_board.eeprom changes
    // what the next check hashes. Resizing the vector while a component list is in use would leave
    // this pointer dangling.
    components.push_back({"at28c16", s_board.eeprom.data(), s_board.eeprom.size(), &s_board.persistence});
  }
  // The error text set here is the one the queue repeats when a waiting save times out.
  bool CanSaveState(Error* error) const override
  {
    s_board.can_save_calls++;
    if (!s_board.busy)
      return true;
    Error::SetStringView(error, "The board is programming its flash.");
    return false;
  }
  // The reason is filled in even when the board is free; the return value alone says whether the
  // save should wait.
  bool DeferStateSave(std::string& reason) const override
  {
    reason = "The board is busy.";
    return s_board.busy;
  }
  // The same Do call writes the register when saving and reads it when loading. The writer is
  // asked after the register has been read, as a real restore would do, and a wrapper error makes
  // the whole call fail.
  bool DoState(StateWrapper& sw) override
  {
    sw.Do(&s_board.board_register);
    if (sw.IsReading())
      WritePersistenceLikeABoard();
    return !sw.HasError();
  }
  bool Prepare(const Arcade::MachineBootContext&, Error*) override { return true; }
  bool Boot(const Arcade::MachineBootContext&, Error*) override { return true; }
};

// Any other id yields null. The id must match the one the database entry resolves to, or SetUp
// would find no running handler.
std::unique_ptr<Arcade::MachineHandler> CreateHandler(std::string_view id)
{
  return (id == "taito_gnet") ? std::make_unique<RecordingHandler>() : nullptr;
}

// Fills the registry's second entry with a function that does nothing, as these tests have no
// archive cache to look after.
void NoArchiveCache()
{
}

// Boots a machine for each test from a database entry written in the test, with its own save
// folder, data folder and settings. Tests save through the normal entry points, damage or patch
// the file, and compare the machine's bytes before and after a load.
class ArcadeStateMachineTest : public ::testing::Test
{
protected:
  // The order is fixed: the handler registry and database must stand before the boot looks up the
  // game, the settings layer before LoadSettings reads it, and the board's contents and file
  // before the handler is asked about them.
  void SetUp() override
  {
    Arcade::InstallMachineHandlerRegistry({&CreateHandler, &NoArchiveCache});
    ASSERT_TRUE(m_db.Load(ArcadeTest::MakeDocument("  sfex: {archive: sfex.zip, " + ArcadeTest::GameFields() +
                                                   "}\n")));
    EmuFolders::SaveStates = m_saves.Path();
    EmuFolders::DataRoot = m_data.Path();
    m_settings.SetBoolValue("Main", "InhibitScreensaver", false);
    m_settings.SetStringValue("GPU", "Renderer", "Software");
    // Patch writes its files back uncompressed too, so a patched save differs from the original in
    // the patched parts and not in its compression.
    m_settings.SetStringValue("Main", "SaveStateCompression", "Uncompressed");
    Host::Internal::SetBaseSettingsLayer(&m_settings);
    System::LoadSettings(false);
    Error error;
    ASSERT_TRUE(System::ProcessStartup(&error)) << error.GetDescription();

    s_board = {};
    // Fills the whole EEPROM with 0x5a. Tests that change a byte put this value back to make the
    // contents match the saved hash again.
    s_board.eeprom.assign(2048, 0x5a);
    WriteEEPROMFile();

    SystemBootParameters parameters;
    parameters.filename = "/roms/sfex.zip";
    parameters.force_software_renderer = true;
    ASSERT_TRUE(System::BootSystem(parameters, &error)) << error.GetDescription();
    ASSERT_NE(System::GetRunningMachineHandler(), nullptr);
    // Drops reports raised while booting, so that a test expecting exactly one report counts its
    // own.
    TestSupport::TakeHostErrorReports();
  }

  // Also runs after a test that has closed the game itself. The machine goes down before the
  // process-wide parts, and the usual handlers are put back last so that later tests do not meet
  // the double.
  void TearDown() override
  {
    System::ShutdownSystem(false);
    System::ProcessShutdown();
    // The layer is a member of this fixture, so the host must let go of it before the fixture is
    // destroyed. The settings are then reloaded without it.
    Host::Internal::SetBaseSettingsLayer(nullptr);
    System::LoadSettings(false);
    EmuFolders::SaveStates.clear();
    EmuFolders::DataRoot.clear();
    Arcade::InstallMachineHandlers();
  }

  // The board writes its EEPROM file and records what it wrote.
  void WriteEEPROMFile()
  {
    s_board.persistence.path = m_data.File("at28c16.bin");
    ASSERT_TRUE(FileSystem::WriteBinaryFile(s_board.persistence.path.c_str(), s_board.eeprom.data(),
                                            s_board.eeprom.size(), nullptr));
    // Hashes the bytes just written, so memory, file and record agree when this returns. Tests
    // create a mismatch by changing one of the three without calling this again.
    s_board.persistence.contents_hash = ArcadeSaveState::HashBytes(s_board.eeprom);
    s_board.persistence.recorded = true;
    s_board.persistence.file_existed = true;
  }

  std::string SlotPath(s32 slot) const
  {
    // Slot 3 gives sfex.slot03.sav, the slot number padded to two digits.
    return ArcadeSaveState::GetSavePathForSlot("sfex", "sfex", slot, nullptr);
  }

  std::string Save(s32 slot)
  {
    const std::string path = SlotPath(slot);
    Error error;
    // An expectation, not an assertion, so the path is returned even if saving failed; the failure
    // is recorded and the test goes on.
    EXPECT_TRUE(System::SaveState(path, &error, false)) << error.GetDescription();
    return path;
  }

  static Metadata ReadMetadata(const std::string& path)
  {
    Metadata md;
    Error error;
    EXPECT_TRUE(ArcadeSaveState::ReadMetadataFromFile(path.c_str(), &md, &error)) << error.GetDescription();
    return md;
  }

  // Rewrites a save file with its metadata, header version or state data changed.
  static void Patch(const std::string& path, const std::function<void(Metadata&, SaveStateBuffer&)>& change)
  {
    // Reads the file whole, lets the change edit the parsed metadata and the raw buffer, then
    // writes both back. The assertions leave just this function, so a test calling it carries on
    // after a failure here.
    SaveStateBuffer buffer;
    std::FILE* fp = FileSystem::OpenCFile(path.c_str(), "rb", nullptr);
    ASSERT_NE(fp, nullptr);
    Error error;
    ASSERT_TRUE(System::ReadSaveStateFileHeader(&buffer, fp, &error, true, true, true)) << error.GetDescription();
    std::fclose(fp);
    Metadata md;
    ASSERT_TRUE(ArcadeSaveState::ParseMetadata(buffer.arcade_metadata, &md, &error)) << error.GetDescription();
    change(md, buffer);
    // Metadata edits reach the file by serializing md again. A block of exactly 4 bytes is left as
    // the change set it, because the case that stores {1, 0, 0, 0} would otherwise be overwritten
    // with a valid block; a buffer no longer marked arcade gets no new block either.
    if (buffer.arcade && buffer.arcade_metadata.size() != 4)
      buffer.arcade_metadata = ArcadeTest::SerializeSaveMetadata(md);
    fp = FileSystem::OpenCFile(path.c_str(), "wb", nullptr);
    ASSERT_NE(fp, nullptr);
    ASSERT_TRUE(System::WriteSaveStateBufferToFile(buffer, fp, &error, SaveStateCompressionMode::Uncompressed))
      << error.GetDescription();
    // The writer always stamps the current version.
    ASSERT_EQ(std::fseek(fp, offsetof(SaveStateHeader, version), SEEK_SET), 0);
    // A change that sets version to 71 ends up in the header this way. If the change left it
    // alone, the value read from the file goes back.
    ASSERT_EQ(std::fwrite(&buffer.version, sizeof(buffer.version), 1, fp), 1u);
    std::fclose(fp);
  }

  static std::vector<u8> MachineBytes()
  {
    SaveStateBuffer buffer;
    Error error;
    EXPECT_TRUE(System::SaveStateToBuffer(&buffer, &error, 0)) << error.GetDescription();
    // Copies state_size bytes and not the whole of state_data, which can be larger than the state
    // it holds.
    return std::vector<u8>(buffer.state_data.data(), buffer.state_data.data() + buffer.state_size);
  }

  static void RunFrames(u32 frames)
  {
    // The machine is paused again when the frames are done, so the bytes taken next belong to a
    // machine at rest.
    System::PauseSystem(false);
    TestSupport::GPUFrames::Run(frames, TestSupport::GPUFrames::AtEnd::Pause);
  }

  // Steps the waiting save by hand, so its timeout can be tested as a number of calls without any
  // real waiting.
  static void Poll(u32 times)
  {
    for (u32 i = 0; i < times; i++)
      System::ProcessPendingArcadeSave();
  }

  // Pairs the contents with the modification time in nanoseconds, so a rewrite with identical
  // bytes can still be noticed. A time of 1 s and 500000000 ns becomes 1500000000.
  std::pair<std::string, s64> EEPROMFile() const
  {
    struct stat st;
    EXPECT_EQ(stat(s_board.persistence.path.c_str(), &st), 0);
    return {FileSystem::ReadFileToString(s_board.persistence.path.c_str(), nullptr).value_or(""),
            static_cast<s64>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
  }

  ArcadeTest::DatabaseFixture m_db;
  // Saves and board data live in separate folders, so the EEPROM file does not turn up when the
  // saves are listed.
  TestSupport::TempDir m_saves;
  TestSupport::TempDir m_data;
  MemorySettingsInterface m_settings;
};

TEST_F(ArcadeStateMachineTest, ASlotSaveLoadsBackTheSameMachine)
{
  TestSupport::LogRecorder log;
  const std::string path = Save(3);
  EXPECT_EQ(Path::GetFileName(path), "sfex.slot03.sav");
  const Metadata md = ReadMetadata(path);
  EXPECT_EQ(md.handler_id, "taito_gnet");
  EXPECT_EQ(md.serial, "sfex");
  EXPECT_EQ(md.title, "Title");
  EXPECT_EQ(md.content_title, "sfex");
  EXPECT_EQ(md.slot, 3);
  EXPECT_TRUE(md.name.empty());
  EXPECT_EQ(md.config_fingerprint, System::ComputeStateFingerprint(SAVE_STATE_VERSION));
  ASSERT_EQ(md.nvram.size(), 1u);
  EXPECT_EQ(md.nvram[0].hash, ArcadeSaveState::HashBytes(s_board.eeprom));
  EXPECT_EQ(md.cpu_execution_mode, static_cast<u8>(g_settings.cpu_execution_mode));
  EXPECT_EQ(log.CountContaining("Saved arcade state 'sfex.slot03.sav' (slot 3, 1 NVRAM components, "), 1u);

  RunFrames(60);
  // The flip depends on what the byte holds. Repeating the same frames and the same flip after the
  // load gives equal bytes if the load restored the machine fully, and anything it missed can show
  // up in the comparison.
  Bus::g_unprotected_ram_base[0x1000] ^= 0xff;
  const std::vector<u8> after_save = MachineBytes();
  // Set after the bytes were taken, so after_save holds a register of 0. The load has to undo the
  // 9 for the final comparison to hold.
  s_board.board_register = 9;

  Error error;
  ASSERT_TRUE(System::LoadState(path.c_str(), &error, true)) << error.GetDescription();
  EXPECT_EQ(s_board.board_register, 0u);
  RunFrames(60);
  Bus::g_unprotected_ram_base[0x1000] ^= 0xff;
  EXPECT_EQ(MachineBytes(), after_save);
  EXPECT_EQ(s_board.writes_asked, 1u);
  EXPECT_EQ(s_board.writes_done, 0u);
  EXPECT_EQ(log.CountContaining("Loaded arcade state 'sfex.slot03.sav' in "), 1u);
  EXPECT_FALSE(System::WasLoadStateFailureReported());
  EXPECT_TRUE(TestSupport::TakeHostErrorReports().empty());
}

TEST_F(ArcadeStateMachineTest, ALoadOverChangedNVRAMIsRefusedAndWritesNothing)
{
  const std::string path = Save(3);

  // The guest changes a cabinet setting: the board rewrites its EEPROM and its file.
  s_board.eeprom[7] = 0x01;
  // Updates the record along with the file, so memory and file agree with each other and differ
  // from the save alone. That singles out the check against the saved hash.
  WriteEEPROMFile();
  // Taken after the board's own write, so any later difference in contents or time would come from
  // the refused load.
  const auto file = EEPROMFile();
  const std::vector<u8> machine = MachineBytes();

  TestSupport::LogRecorder log;
  Error error;
  EXPECT_FALSE(System::LoadState(path.c_str(), &error, false));
  EXPECT_EQ(error.GetDescription(), ArcadeTest::NVRAM_MESSAGE);
  EXPECT_TRUE(System::WasLoadStateFailureReported());
  const std::vector<TestSupport::HostErrorReport> reports = TestSupport::TakeHostErrorReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].title, "Cannot Load Save State");
  EXPECT_EQ(reports[0].message, ArcadeTest::NVRAM_MESSAGE);
  EXPECT_EQ(log.CountContaining("NVRAM mismatch: component 'at28c16' contents differ"), 1u);
  EXPECT_EQ(EEPROMFile(), file);
  EXPECT_EQ(MachineBytes(), machine);

  // A file changed behind the board's back is caught as well, with the live memory unchanged.
  s_board.eeprom[7] = 0x5a;
  WriteEEPROMFile();
  // Writes past the board: the recorded hash still describes 2048 bytes of 0x5a while the file now
  // holds "edited". The memory matches the save again, so the refusal can come only from the file
  // check.
  ASSERT_TRUE(FileSystem::WriteStringToFile(s_board.persistence.path.c_str(), "edited", nullptr));
  EXPECT_FALSE(System::LoadState(path.c_str(), &error, false));
  EXPECT_EQ(error.GetDescription(), ArcadeTest::NVRAM_MESSAGE);
  EXPECT_TRUE(log.Contains(fmt::format("NVRAM component 'at28c16' persistence '{}' was changed outside Vorlax "
                                       "(contents differ).",
                                       s_board.persistence.path)));
}

TEST_F(ArcadeStateMachineTest, ADamagedStateRestoresThePreviousSession)
{
  const std::string path = Save(3);
  // A state cut short fails part-way through the restore.
  Patch(path, [](Metadata&, SaveStateBuffer& buffer) { buffer.state_size = 4096; });
  // Moves the running session away from the saved state. Without this and the register change
  // below, a rollback to the session could not be told from a load of the saved data.
  Bus::g_unprotected_ram_base[0x2000] ^= 0xff;
  s_board.board_register = 5;
  const std::vector<u8> machine = MachineBytes();
  const auto file = EEPROMFile();

  TestSupport::LogRecorder log;
  Error error;
  EXPECT_FALSE(System::LoadState(path.c_str(), &error, false));
  EXPECT_EQ(error.GetDescription(), "The save state is damaged. The previous session has been restored.");
  // The log names where the state ran out.
  EXPECT_EQ(log.CountContaining("Arcade state 'sfex.slot03.sav' failed during restoration (section '"), 1u);
  EXPECT_EQ(log.CountContaining("runs past the end of the 4096 bytes); rolling back."), 1u);
  EXPECT_EQ(MachineBytes(), machine);
  EXPECT_EQ(s_board.board_register, 5u);
  EXPECT_EQ(EEPROMFile(), file);
  // Only the rollback reached the board, whose writer stayed quiet.
  EXPECT_EQ(s_board.writes_asked, 1u);
  EXPECT_EQ(s_board.writes_done, 0u);
  // The flag must be cleared on the failure path too; if it stayed set, the board's writer would
  // go on being refused after the load.
  EXPECT_FALSE(System::IsArcadeStateLoadInProgress());
  ASSERT_EQ(TestSupport::TakeHostErrorReports().size(), 1u);
}

// The slot's file as the slot key and the slot menus meet it: a missing file is an empty slot; a file
// cut short, of random bytes or with its header's first byte flipped is listed as damaged and its load
// says so; a byte flipped inside the save's identity leaves it readable, and the load names the cause.
TEST_F(ArcadeStateMachineTest, ADamagedSlotFileIsListedAsDamagedAndItsLoadSaysSo)
{
  static constexpr const char* UNREADABLE = "The save state file is missing, unreadable or corrupted.";
  enum class Damage
  {
    Missing,
    Cut,
    Random,
    HeaderByteFlipped,
    IdentityByteFlipped,
  };
  const struct
  {
    const char* name;
    Damage damage;
    // Whether the slot listing flags the file. It differs from whether the load fails: the flipped
    // identity byte is listed as sound and still refused.
    bool listed_damaged;
    const char* message;
  } cases[] = {{"missing", Damage::Missing, false, "No save state found in slot 3."},
               {"cut to 1,000 bytes", Damage::Cut, true, UNREADABLE},
               {"random bytes", Damage::Random, true, UNREADABLE},
               {"the header's first byte flipped", Damage::HeaderByteFlipped, true, UNREADABLE},
               {"a byte of the identity flipped", Damage::IdentityByteFlipped, false,
                "This save state was created by an incompatible version of this arcade system's emulation."}};
  InputHooks::InstallCoreHooks();
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty slot, so the file damaged by the previous case has no say in
    // this save. Saving over a damaged file is tried separately after the loop.
    FileSystem::DeleteFile(SlotPath(3).c_str(), nullptr);
    const std::string path = Save(3);
    std::string bytes = FileSystem::ReadFileToString(path.c_str(), nullptr).value_or("");
    // Makes sure that resizing to 1000 really shortens the file; a smaller file would be padded
    // with zeros instead.
    ASSERT_GT(bytes.size(), 1000u);
    switch (c.damage)
    {
      case Damage::Missing:
        // The missing case writes nothing back: the file is deleted below and the cleared string
        // is not used.
        bytes.clear();
        break;
      case Damage::Cut:
        bytes.resize(1000);
        break;
      case Damage::Random:
        // Overwrites the whole file at its full length with scrambled bytes that are the same on
        // every run, so a failure can be repeated. Byte 0 becomes 0; byte 1 becomes 2654435761 >>
        // 13 = 324027, whose low byte is 0xbb.
        for (size_t i = 0; i < bytes.size(); i++)
          bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
        break;
      case Damage::HeaderByteFlipped:
        bytes[0] ^= 0x01;
        break;
      case Damage::IdentityByteFlipped:
        // Lands 16 bytes into the metadata block that follows the header. The block still parses,
        // so the file is listed normally and the mismatch comes to light when the load compares it
        // with the running machine.
        bytes[sizeof(SaveStateHeader) + 16] ^= 0x01;
        break;
    }
    if (c.damage == Damage::Missing)
      ASSERT_TRUE(FileSystem::DeleteFile(path.c_str(), nullptr));
    else
      ASSERT_TRUE(FileSystem::WriteStringToFile(path.c_str(), bytes, nullptr));

    const std::optional<SaveStateInfo> info = System::GetSaveStateInfo("sfex", 3);
    EXPECT_EQ(info.has_value(), c.damage != Damage::Missing);
    // An absent slot counts as not damaged here, which is why has_value is tested before damaged
    // is read.
    EXPECT_EQ(info.has_value() && info->damaged, c.listed_damaged);

    // An empty slot is told on screen, a refused load in a box.
    TestSupport::LogRecorder log;
    Hotkeys::LoadNumberedSlot(false, 3);
    // Taking the reports also empties the list, so the next case starts from zero.
    const std::vector<TestSupport::HostErrorReport> reports = TestSupport::TakeHostErrorReports();
    if (c.damage == Damage::Missing)
    {
      EXPECT_TRUE(reports.empty());
      EXPECT_EQ(log.CountContaining(fmt::format("OSD [LoadState]: {}", c.message)), 1u);
    }
    else
    {
      ASSERT_EQ(reports.size(), 1u);
      EXPECT_EQ(reports[0].message, c.message);
      EXPECT_EQ(log.CountContaining("No save state found"), 0u);
    }
    // Nothing of the damaged file was changed by the load.
    if (c.damage != Damage::Missing)
      EXPECT_EQ(FileSystem::ReadFileToString(path.c_str(), nullptr).value_or(""), bytes);
  }

  // A new save into the damaged slot replaces the damaged file, and the slot loads again.
  const std::string path = Save(3);
  EXPECT_EQ(Path::GetFileName(path), "sfex.slot03.sav");
  EXPECT_FALSE(System::GetSaveStateInfo("sfex", 3)->damaged);
  Error error;
  EXPECT_TRUE(System::LoadState(path.c_str(), &error, false)) << error.GetDescription();
}

TEST_F(ArcadeStateMachineTest, PreflightRefusalsNameTheirCause)
{
  const std::string cached = Settings::GetCPUExecutionModeDisplayName(CPUExecutionMode::CachedInterpreter);
  const std::string interpreter = Settings::GetCPUExecutionModeDisplayName(CPUExecutionMode::Interpreter);
  struct Case
  {
    const char* what;
    std::function<void(Metadata&, SaveStateBuffer&)> patch;
    std::function<void()> before_load;
    std::string message;
  };
  const auto nothing = [] {};
  // Some cases switch the execution mode or the overclock directly in g_settings; this copy brings
  // the settings back after each case.
  const Settings saved_settings = g_settings;
  // In each case patch changes the file and before_load changes the running machine. The capitals
  // case must fail on NVRAM: "SFEX" is accepted as the same set, and the EEPROM byte turned from
  // 0x5a to 0x5b stops the load one check later. Had case mattered, the message about another game
  // would have come instead.
  const std::vector<Case> cases = {
    {"version 71", [](Metadata&, SaveStateBuffer& b) { b.version = 71; }, nothing,
     "This save state uses format version 71; this build uses 73."},
    // Version 72 passes the version check; its fingerprint differs.
    {"version 72", [](Metadata&, SaveStateBuffer& b) { b.version = 72; }, nothing,
     "This save state was created with a different ROM, BIOS, media or machine configuration (including the CPU "
     "clock)."},
    {"other set", [](Metadata& md, SaveStateBuffer&) {
       md.serial = "other";
       md.title = "Other Game";
     }, nothing,
     "This save state belongs to 'Other Game' (other), not the running game."},
    {"serial in capitals", [](Metadata& md, SaveStateBuffer&) { md.serial = "SFEX"; },
     [] { s_board.eeprom[0] ^= 1; }, ArcadeTest::NVRAM_MESSAGE},
    {"handler version", [](Metadata&, SaveStateBuffer&) {}, [] { s_board.state_version = 2; },
     "This save state was created by an incompatible version of this arcade system's emulation."},
    {"execution mode",
     [](Metadata& md, SaveStateBuffer&) { md.cpu_execution_mode = static_cast<u8>(CPUExecutionMode::Interpreter); },
     [] { g_settings.cpu_execution_mode = CPUExecutionMode::CachedInterpreter; },
     fmt::format("This save state was created using {0}. Vorlax is currently using {1}. Switch to {0} before "
                 "loading this save.",
                 interpreter, cached)},
    {"overclock", [](Metadata&, SaveStateBuffer&) {},
     [] {
       // Switched on after the save was made, so the fingerprint in the file no longer fits the
       // machine's present clock.
       g_settings.cpu_overclock_active = true;
       g_settings.cpu_overclock_numerator = 2;
     },
     "This save state was created with a different ROM, BIOS, media or machine configuration (including the CPU "
     "clock)."},
    {"console state", [](Metadata&, SaveStateBuffer& b) { b.arcade = false; }, nothing,
     "This save state was not created for an arcade game."},
    {"metadata version 1", [](Metadata&, SaveStateBuffer& b) { b.arcade_metadata = {1, 0, 0, 0}; }, nothing,
     "This save state was created by a different Vorlax build and cannot be loaded by this one."},
    {"no serial", [](Metadata& md, SaveStateBuffer&) { md.serial.clear(); }, nothing, "The save state is missing its identity or NVRAM information."},
  };

  const std::string path = Save(3);
  const std::string original = FileSystem::ReadFileToString(path.c_str(), nullptr).value();
  for (const Case& c : cases)
  {
    // Puts the untouched save back first, so patches do not pile up from case to case.
    ASSERT_TRUE(FileSystem::WriteStringToFile(path.c_str(), original, nullptr));
    Patch(path, c.patch);
    c.before_load();
    // Taken after before_load, so its effects are part of the baseline and only changes made by
    // the refused load would show.
    const std::vector<u8> machine = MachineBytes();
    Error error;
    EXPECT_FALSE(System::LoadState(path.c_str(), &error, false)) << c.what;
    EXPECT_EQ(error.GetDescription(), c.message) << c.what;
    const std::vector<TestSupport::HostErrorReport> reports = TestSupport::TakeHostErrorReports();
    ASSERT_EQ(reports.size(), 1u) << c.what;
    EXPECT_EQ(reports[0].message, c.message) << c.what;
    EXPECT_EQ(MachineBytes(), machine) << c.what;

    g_settings = saved_settings;
    s_board.state_version = 1;
    s_board.eeprom[0] = 0x5a;
  }

  // Two files that claim slot 4 block loading either.
  ASSERT_TRUE(FileSystem::WriteStringToFile(path.c_str(), original, nullptr));
  // The copy carries the metadata of the slot 4 file, and the claim is read from there: copy.sav
  // counts as slot 4 although its name says nothing of a slot. Slot 3 has one claimant and still
  // loads at the end.
  const std::string slot4 = Save(4);
  const std::string copy = m_saves.File("copy.sav");
  ASSERT_TRUE(FileSystem::CopyFilePath(slot4.c_str(), copy.c_str(), false));
  Error error;
  EXPECT_FALSE(System::LoadState(copy.c_str(), &error, false));
  EXPECT_EQ(error.GetDescription(),
            "More than one save claims slot 4. Resolve the duplicate from the Load State menu before loading it.");
  EXPECT_TRUE(System::LoadState(path.c_str(), &error, false)) << error.GetDescription();
}

TEST_F(ArcadeStateMachineTest, SavingKeepsSlotsApartAndLeavesOldFilesOnFailure)
{
  // A save over an existing save of the set keeps its slot and name.
  const std::string named = m_saves.File("mine.sav");
  Error error;
  ASSERT_TRUE(System::SaveArcadeState(named, 0, "first name", false, &error)) << error.GetDescription();
  // Asks for slot 5 and another name, but the file already belongs to this set, so slot 0 and
  // "first name" stay.
  ASSERT_TRUE(System::SaveArcadeState(named, 5, "other", false, &error)) << error.GetDescription();
  EXPECT_EQ(ReadMetadata(named).slot, 0);
  EXPECT_EQ(ReadMetadata(named).name, "first name");
  // With an empty name the save takes the file's name without its extension.
  ASSERT_TRUE(System::SaveArcadeState(m_saves.File("untitled.sav"), 0, "", false, &error));
  EXPECT_EQ(ReadMetadata(m_saves.File("untitled.sav")).name, "untitled");

  // Slot 3 claimed by another file, then by two.
  ArcadeTest::WriteSaveFile(m_saves.File("a.sav"), ArcadeTest::MakeSaveMetadata("sfex", 3, 10));
  EXPECT_FALSE(System::SaveArcadeState(m_saves.File("new.sav"), 3, "", false, &error));
  EXPECT_EQ(error.GetDescription(), "slot 3 is already used by 'a.sav'.");
  // The same slot is no conflict when the target is the claimant itself. The replaced file is kept
  // beside it as a.bak.
  ASSERT_TRUE(System::SaveArcadeState(m_saves.File("a.sav"), 3, "", true, &error)) << error.GetDescription();
  EXPECT_TRUE(FileSystem::FileExists(m_saves.File("a.bak").c_str()));
  ArcadeTest::WriteSaveFile(m_saves.File("b.sav"), ArcadeTest::MakeSaveMetadata("sfex", 3, 20));
  EXPECT_FALSE(System::SaveArcadeState(m_saves.File("new.sav"), 3, "", false, &error));
  EXPECT_EQ(error.GetDescription(),
            "More than one save claims slot 3. Resolve the duplicate from the Load State menu before saving to it.");
  EXPECT_FALSE(FileSystem::FileExists(m_saves.File("new.sav").c_str()));

  // Global slots are refused.
  EXPECT_FALSE(System::SaveState(m_saves.File("savestate_2.sav"), &error, false));
  EXPECT_EQ(error.GetDescription(), "Global save slots are not available for arcade games.");

  // A target that cannot be replaced stays as it was.
  const std::string folder = m_saves.File("folder.slot06.sav");
  // A folder standing at the target path cannot be replaced by a file, so the final step of the
  // save fails. The file inside shows that the folder was left alone.
  ASSERT_TRUE(FileSystem::CreateDirectory(folder.c_str(), false, nullptr));
  ASSERT_TRUE(FileSystem::WriteStringToFile((folder + "/inside").c_str(), "x", nullptr));
  EXPECT_FALSE(System::SaveArcadeState(folder, 6, "", false, &error));
  EXPECT_EQ(error.GetDescription(), "Failed to write 'folder.slot06.sav'. Any previous save there is unchanged.");
  EXPECT_EQ(FileSystem::ReadFileToString((folder + "/inside").c_str(), nullptr).value_or(""), "x");

  // A write that fails part-way (the file-size limit) reports the writer's error and keeps the old save.
  const std::string limited = SlotPath(7);
  ASSERT_TRUE(System::SaveArcadeState(limited, 7, "", false, &error)) << error.GetDescription();
  const std::optional<DynamicHeapArray<u8>> kept = FileSystem::ReadBinaryFile(limited.c_str(), nullptr);
  ASSERT_TRUE(kept.has_value());
  const std::vector<std::string> files_before = ListFiles(m_saves.Path());
  {
    // Writing fails once a file passes 4096 bytes. The limit ends with this block, before the old
    // save is read back and the folder is listed.
    const TestSupport::ScopedFileSizeLimit limit(4096);
    EXPECT_FALSE(System::SaveArcadeState(limited, 7, "", false, &error));
  }
  EXPECT_NE(error.GetDescription().find("fwrite()"), std::string::npos) << error.GetDescription();
  const std::optional<DynamicHeapArray<u8>> after = FileSystem::ReadBinaryFile(limited.c_str(), nullptr);
  ASSERT_TRUE(after.has_value());
  // With both end iterators given, differing lengths count as unequal too.
  EXPECT_TRUE(std::equal(kept->begin(), kept->end(), after->begin(), after->end()));
  EXPECT_EQ(ListFiles(m_saves.Path()), files_before) << "the temporary file is discarded";
}

TEST_F(ArcadeStateMachineTest, ASaveWaitsForABusyBoard)
{
  TestSupport::LogRecorder log;
  s_board.busy = true;
  const std::string path = SlotPath(2);
  Error error;
  // Success here means the save was accepted for waiting; the file does not exist yet.
  EXPECT_TRUE(System::SaveState(path, &error, false));
  Poll(20);
  // One question per poll, and none from the SaveState call that queued the save.
  EXPECT_EQ(s_board.can_save_calls, 20u);
  EXPECT_FALSE(FileSystem::FileExists(path.c_str()));
  s_board.busy = false;
  Poll(1);
  EXPECT_EQ(ReadMetadata(path).slot, 2);
  EXPECT_TRUE(log.Contains("Arcade save to 'sfex.slot02.sav' queued; it waits for the board to become ready."));

  // Queued twice, the first keeps its polls: it is given up on the 1800th busy poll.
  s_board.busy = true;
  const std::string slot5 = SlotPath(5);
  EXPECT_TRUE(System::QueueArcadeSave(slot5, 5, "", false, false));
  Poll(10);
  EXPECT_TRUE(System::QueueArcadeSave(slot5, 5, "", false, false));
  EXPECT_TRUE(log.Contains("Arcade save to 'sfex.slot05.sav' is already queued."));
  // 10 polls before the second request and 1789 after it make 1799, one short of the limit, so the
  // next poll gives up. Had the second request restarted the count, the save would have lasted 10
  // polls longer.
  Poll(1789);
  EXPECT_EQ(log.CountContaining("Pending arcade save timed out"), 0u);
  Poll(1);
  EXPECT_TRUE(log.Contains("Pending arcade save timed out: The board is programming its flash."));
  s_board.busy = false;
  // The board is free now, so a save still in the queue would be written by this poll.
  Poll(1);
  EXPECT_FALSE(FileSystem::FileExists(slot5.c_str()));

  // A named save replaces an unnamed one.
  s_board.busy = true;
  EXPECT_TRUE(System::QueueArcadeSave(slot5, 5, "", false, false));
  // No path is given, so the file name is built from the set and the name, with the space turned
  // into an underscore: sfex.my_save.sav. The metadata keeps "my save" as typed.
  EXPECT_TRUE(System::QueueArcadeSave({}, 0, "my save", false, true));
  EXPECT_TRUE(log.Contains("Queued arcade save to 'sfex.slot05.sav' replaced by 'my save'."));
  s_board.busy = false;
  Poll(1);
  EXPECT_FALSE(FileSystem::FileExists(slot5.c_str()));
  EXPECT_EQ(ReadMetadata(m_saves.File("sfex.my_save.sav")).name, "my save");

  // A target rewritten while the save waited is not written.
  s_board.busy = true;
  EXPECT_TRUE(System::QueueArcadeSave(path, 2, "", false, false));
  ASSERT_TRUE(ArcadeSaveState::RewriteSave(path, 2, "", &error)) << error.GetDescription();
  const Metadata rewritten = ReadMetadata(path);
  s_board.busy = false;
  Poll(1);
  EXPECT_TRUE(log.Contains("Queued arcade save to 'sfex.slot02.sav' not written: the target changed while waiting."));
  // Finding the id read after the rewrite shows that the file on disk is still the rewritten one.
  EXPECT_EQ(ReadMetadata(path).save_id, rewritten.save_id);

  // Without a busy board nothing is queued.
  EXPECT_FALSE(System::QueueArcadeSave(path, 2, "", false, false));
}

TEST_F(ArcadeStateMachineTest, ResetLoadAndCloseCancelTheWaitingSave)
{
  TestSupport::LogRecorder log;
  const std::string path = Save(1);
  s_board.busy = true;
  EXPECT_TRUE(System::QueueArcadeSave(SlotPath(2), 2, "", false, false));
  System::ResetSystem();
  EXPECT_TRUE(log.Contains("Pending arcade save cancelled: the system was reset."));

  EXPECT_TRUE(System::QueueArcadeSave(SlotPath(2), 2, "", false, false));
  // Freeing the board writes nothing by itself, as no poll runs in between; the save is still
  // waiting when the load cancels it.
  s_board.busy = false;
  Error error;
  EXPECT_TRUE(System::LoadState(path.c_str(), &error, false)) << error.GetDescription();
  EXPECT_TRUE(log.Contains("Pending arcade save cancelled: a state was loaded."));

  s_board.busy = true;
  EXPECT_TRUE(System::QueueArcadeSave(SlotPath(2), 2, "", false, false));
  System::ShutdownSystem(false);
  EXPECT_TRUE(log.Contains("Pending arcade save cancelled: the game was closed."));
  // Covers all three requests, since each aimed at slot 2 and none may have left a file.
  EXPECT_FALSE(FileSystem::FileExists(SlotPath(2).c_str()));
}

} // namespace
