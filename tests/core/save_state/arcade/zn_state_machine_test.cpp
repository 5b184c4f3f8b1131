// Arcade states of the synthetic Video System ZN-1 machine booted through its real handler and board:
// a slot save loads back the same machine, a load over a rewritten EEPROM is refused (and, at the user's
// word, loads with the EEPROM it was saved with), and a damaged state restores the previous session; no
// other load writes a board file. A game-like guest continues
// after a load exactly as it did after the save.
#include "arcade_save_files.h"

#include "core/arcade/sony_zn/sony_zn_board.h"

#include "core/arcade_save_state.h"
#include "core/bus.h"
#include "core/cpu/cpu_core.h"
#include "core/gpu/gpu.h"
#include "core/save_state.h"
#include "core/system.h"

#include "support/gpu_frames.h"
#include "support/host_error_reports.h"
#include "support/zn_machine.h"

#include "common/error.h"
#include "common/file_system.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

class ZNStateMachineTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    m_machine.Settings().SetStringValue("Main", "SaveStateCompression", "Uncompressed");
    Error error;
    ASSERT_TRUE(m_machine.Boot("zn_boot.bin", &error)) << error.GetDescription();
    // The guest has counted its boot in the EEPROM and idles.
    RunFrames(30);
  }

  static void RunFrames(u32 frames) { TestSupport::ZNMachine::RunFrames(frames); }
  static std::vector<u8> MachineBytes() { return TestSupport::ZNMachine::MachineBytes(); }
  std::string Save(s32 slot) { return m_machine.SaveSlot(slot); }

  // The EEPROM file's bytes and modification time.
  std::pair<std::string, s64> EEPROMFile() const
  {
    struct stat st = {};
    EXPECT_EQ(stat(m_machine.EEPROMPath().c_str(), &st), 0);
    return {FileSystem::ReadFileToString(m_machine.EEPROMPath().c_str(), nullptr).value_or(""),
            static_cast<s64>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
  }

  TestSupport::ZNMachine m_machine;
};

TEST_F(ZNStateMachineTest, ASlotSaveLoadsBackTheSameMachine)
{
  const std::string path = Save(3);
  RunFrames(60);
  const std::vector<u8> after_save = MachineBytes();
  const auto file = EEPROMFile();

  RunFrames(45);
  Error error;
  ASSERT_TRUE(System::LoadState(path.c_str(), &error, true)) << error.GetDescription();
  RunFrames(60);
  EXPECT_EQ(MachineBytes(), after_save);
  EXPECT_EQ(EEPROMFile(), file);
}

// The load keeps the machine from before it as the undo state, as the console's does, and undoing
// brings that machine back through the arcade restore; the board's files stay as they were.
TEST_F(ZNStateMachineTest, UndoingALoadRestoresTheMachineBeforeIt)
{
  const std::string path = Save(3);
  RunFrames(45);
  const std::vector<u8> before_load = MachineBytes();
  const auto file = EEPROMFile();
  EXPECT_FALSE(System::GetUndoSaveStateInfo().has_value());

  Error error;
  ASSERT_TRUE(System::LoadState(path.c_str(), &error, true)) << error.GetDescription();
  ASSERT_NE(MachineBytes(), before_load);
  const std::optional<ExtendedSaveStateInfo> undo = System::GetUndoSaveStateInfo();
  ASSERT_TRUE(undo.has_value());
  EXPECT_EQ(undo->serial, System::GetGameSerial());

  ASSERT_TRUE(System::UndoLoadState());
  EXPECT_EQ(MachineBytes(), before_load);
  EXPECT_FALSE(System::HasUndoLoadState());
  EXPECT_EQ(EEPROMFile(), file);

  // A load that keeps no undo state leaves none.
  ASSERT_TRUE(System::LoadState(path.c_str(), &error, false)) << error.GetDescription();
  EXPECT_FALSE(System::HasUndoLoadState());
}

TEST_F(ZNStateMachineTest, ALoadOverARewrittenEEPROMIsRefusedAndWritesNothing)
{
  const std::string path = Save(3);
  // The guest changes a cabinet setting in its EEPROM.
  SonyZN::WriteEXP3(1, 0xF0010, 0x42); // AT28C16 byte 0x10
  RunFrames(2);
  const auto file = EEPROMFile();
  const std::vector<u8> machine = MachineBytes();

  Error error;
  EXPECT_FALSE(System::LoadState(path.c_str(), &error, false));
  EXPECT_EQ(error.GetDescription(), ArcadeTest::NVRAM_MESSAGE);
  EXPECT_EQ(MachineBytes(), machine);
  EXPECT_EQ(EEPROMFile(), file);
}

// The refusal offers the save's own EEPROM, naming the file it replaces; taken, the load restores the
// machine and puts the saved EEPROM into the board and its file, after which a plain load passes again.
TEST_F(ZNStateMachineTest, ALoadRefusedForItsEEPROMLoadsWithTheSavedOneAtTheUsersWord)
{
  const std::string path = Save(3);
  const std::vector<u8> saved_eeprom(SonyZN::GetAT28C16Image().begin(), SonyZN::GetAT28C16Image().end());
  RunFrames(60);
  const std::vector<u8> after_save = MachineBytes();
  SonyZN::WriteEXP3(1, 0xF0010, 0x42);
  RunFrames(45);
  ASSERT_FALSE(std::equal(saved_eeprom.begin(), saved_eeprom.end(), SonyZN::GetAT28C16Image().begin()));
  // The file as the board last wrote it, with the setting changed.
  std::string changed_file(saved_eeprom.begin(), saved_eeprom.end());
  changed_file[0x10] = 0x42;
  ASSERT_TRUE(FileSystem::WriteStringToFile(m_machine.EEPROMPath().c_str(), changed_file, nullptr));
  TestSupport::TakeHostErrorReports();

  Error error;
  EXPECT_FALSE(System::LoadState(path.c_str(), &error, true));
  EXPECT_EQ(error.GetDescription(), ArcadeTest::NVRAM_MESSAGE);
  EXPECT_TRUE(System::WasLoadStateFailureReported());
  const std::vector<TestSupport::HostErrorReport> reports = TestSupport::TakeHostErrorReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].message, ArcadeTest::NVRAM_MESSAGE);
  EXPECT_EQ(reports[0].nvram_offer_path, path);
  EXPECT_EQ(reports[0].nvram_replaced, "at28c16 (" + m_machine.EEPROMPath() + ")\n");

  ASSERT_TRUE(System::LoadStateWithSavedNVRAM(path.c_str(), &error)) << error.GetDescription();
  EXPECT_EQ(EEPROMFile().first, std::string(saved_eeprom.begin(), saved_eeprom.end()));
  EXPECT_TRUE(std::equal(saved_eeprom.begin(), saved_eeprom.end(), SonyZN::GetAT28C16Image().begin()));
  EXPECT_FALSE(System::HasUndoLoadState());
  RunFrames(60);
  EXPECT_EQ(MachineBytes(), after_save);

  ASSERT_TRUE(System::LoadState(path.c_str(), &error, false)) << error.GetDescription();
  EXPECT_TRUE(TestSupport::TakeHostErrorReports().empty());
}

// A save without usable NVRAM images is only refused: no offer, and loading it with its NVRAM refuses
// too, writing nothing. Cut off after its state data (as saves of earlier builds end), cut inside the
// image, or claiming an image of 4 GiB.
TEST_F(ZNStateMachineTest, ASaveWithoutUsableNVRAMImagesIsOnlyRefused)
{
  enum class Damage
  {
    NoImages,
    CutInsideTheImage,
    HugeImageSize,
  };
  for (const Damage damage : {Damage::NoImages, Damage::CutInsideTheImage, Damage::HugeImageSize})
  {
    SCOPED_TRACE(static_cast<int>(damage));
    const std::string path = Save(3);
    std::optional<HeapByteArray> bytes = FileSystem::ReadBinaryFile(path.c_str(), nullptr);
    ASSERT_TRUE(bytes.has_value() && bytes->size() > sizeof(SaveStateHeader));
    SaveStateHeader header;
    std::memcpy(&header, bytes->data(), sizeof(header));
    // The images' block: magic, version, count, then the EEPROM's name length, name and size.
    const size_t images = header.data_offset + header.data_compressed_size;
    const size_t size_field = images + 16 + std::strlen("at28c16");
    ASSERT_GT(bytes->size(), size_field + 4 + 100);
    std::vector<u8> file(bytes->data(), bytes->data() + bytes->size());
    if (damage == Damage::NoImages)
      file.resize(images);
    else if (damage == Damage::CutInsideTheImage)
      file.resize(file.size() - 100);
    else
      std::memset(&file[size_field], 0xFF, 4);
    ASSERT_TRUE(FileSystem::WriteBinaryFile(path.c_str(), file.data(), file.size(), nullptr));

    // A value the EEPROM did not hold at the save.
    SonyZN::WriteEXP3(1, 0xF0010, 0x42 + static_cast<u32>(damage));
    RunFrames(2);
    const auto eeprom = EEPROMFile();
    const std::vector<u8> machine = MachineBytes();
    TestSupport::TakeHostErrorReports();

    Error error;
    EXPECT_FALSE(System::LoadState(path.c_str(), &error, false));
    EXPECT_EQ(error.GetDescription(), ArcadeTest::NVRAM_MESSAGE);
    const std::vector<TestSupport::HostErrorReport> reports = TestSupport::TakeHostErrorReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0].nvram_offer_path.empty());

    EXPECT_FALSE(System::LoadStateWithSavedNVRAM(path.c_str(), &error));
    EXPECT_EQ(error.GetDescription(),
              "This save state does not carry the NVRAM data it was created with, so it cannot be loaded with it.");
    EXPECT_EQ(MachineBytes(), machine);
    EXPECT_EQ(EEPROMFile(), eeprom);
    ASSERT_TRUE(FileSystem::DeleteFile(path.c_str(), nullptr));
  }
}

TEST_F(ZNStateMachineTest, ADamagedStateRestoresThePreviousSession)
{
  const std::string path = Save(3);
  // The end of the state data (the last sections) overwritten.
  std::optional<HeapByteArray> bytes = FileSystem::ReadBinaryFile(path.c_str(), nullptr);
  ASSERT_TRUE(bytes.has_value());
  ASSERT_GT(bytes->size(), 8192u);
  std::fill(bytes->data() + bytes->size() - 4096, bytes->data() + bytes->size(), 0xA5);
  ASSERT_TRUE(FileSystem::WriteBinaryFile(path.c_str(), bytes->data(), bytes->size(), nullptr));
  RunFrames(10);
  const std::vector<u8> machine = MachineBytes();
  const auto file = EEPROMFile();

  Error error;
  EXPECT_FALSE(System::LoadState(path.c_str(), &error, false));
  EXPECT_EQ(error.GetDescription(), "The save state is damaged. The previous session has been restored.");
  EXPECT_EQ(MachineBytes(), machine);
  EXPECT_EQ(EEPROMFile(), file);
  EXPECT_FALSE(System::IsArcadeStateLoadInProgress());
}

// The game loop reads the inputs and the MCU, draws textured quads and keys on SPU voices every frame.
class ZNGameStateTest : public ::testing::TestWithParam<const char*>
{
};

TEST_P(ZNGameStateTest, ContinuesIdenticallyAfterAStateLoad)
{
  TestSupport::ZNMachine machine;
  machine.Settings().SetStringValue("Main", "SaveStateCompression", "Uncompressed");
  machine.Settings().SetStringValue("CPU", "ExecutionMode", GetParam());
  Error error;
  ASSERT_TRUE(machine.Boot("zn_game_loop.bin", &error)) << error.GetDescription();
  TestSupport::ZNMachine::RunFrames(30);
  const std::string path = machine.SaveSlot(1);

  struct Digests
  {
    u32 frame_count;
    std::string ram, vram;
    bool operator==(const Digests&) const = default;
  };
  const auto run_on = []() {
    TestSupport::ZNMachine::RunFrames(60);
    u32 frame_count;
    std::memcpy(&frame_count, Bus::g_ram_base + 0xF0000, sizeof(frame_count));
    return Digests{frame_count, TestSupport::ZNHashText(std::span<const u8>(Bus::g_ram_base, Bus::g_ram_size)),
                   TestSupport::ZNHashText(std::span<const u8>(reinterpret_cast<const u8*>(g_vram), sizeof(g_vram)))};
  };
  const Digests first = run_on();
  EXPECT_GE(first.frame_count, 60u) << "the guest's frame loop runs";

  ASSERT_TRUE(System::LoadState(path.c_str(), &error, false)) << error.GetDescription();
  const Digests second = run_on();
  EXPECT_EQ(second.frame_count, first.frame_count);
  EXPECT_EQ(second.ram, first.ram);
  EXPECT_EQ(second.vram, first.vram);
}

INSTANTIATE_TEST_SUITE_P(Modes, ZNGameStateTest, ::testing::Values("Interpreter", "CachedInterpreter", "Recompiler", "NewRec"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

} // namespace
