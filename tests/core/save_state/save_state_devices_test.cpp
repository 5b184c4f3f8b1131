// States of a machine with a disc in the drive and the SPU playing: the GPU, CD-ROM and SPU
// sections round-trip, and a damaged one is refused with the machine left as it was.
#include "save_state_fixture.h"

#include "core/cdrom/cdrom_test_disc.h"
#include "support/test_gpu.h"

#include "core/cdrom/cd_image.h"
#include "core/cdrom/cdrom.h"
#include "core/spu.h"
#include "core/spu_private.h"

#include <cstring>

namespace {

constexpr u32 DISC_SECTORS = 600;

class DeviceStateTest : public SaveStateMachineTest
{
protected:
  void SetUp() override
  {
    SaveStateMachineTest::SetUp();
    m_settings.SetStringValue("Console", "Region", "NTSC-U");
    m_settings.SetStringValue("Audio", "Backend", "Null");
    System::LoadSettings(false);

    // A raw image whose sectors carry their LBA.
    std::vector<u8> image(DISC_SECTORS * CDImage::RAW_SECTOR_SIZE);
    for (u32 lba = 0; lba < DISC_SECTORS; lba++)
    {
      u8* sector = image.data() + lba * CDImage::RAW_SECTOR_SIZE;
      std::memset(sector + 1, 0xFF, 10);
      const CDImage::Position p = CDImage::Position::FromLBA(lba + 150);
      sector[12] = CDImage::BinaryToBCD(p.minute);
      sector[13] = CDImage::BinaryToBCD(p.second);
      sector[14] = CDImage::BinaryToBCD(p.frame);
      sector[15] = 2;
      sector[18] = sector[22] = 0x08;
      for (u32 i = 0; i < CDImage::DATA_SECTOR_SIZE; i++)
        sector[24 + i] = static_cast<u8>(lba * 7 + i);
    }
    m_disc_path = m_state_folder.File("disc.bin");
    ASSERT_TRUE(FileSystem::WriteBinaryFile(m_disc_path.c_str(), image.data(), image.size(), nullptr));
  }

  void BootWithDisc()
  {
    SystemBootParameters parameters;
    parameters.filename = m_disc_path;
    Error error;
    ASSERT_TRUE(System::BootSystem(std::move(parameters), &error)) << error.GetDescription();
    ASSERT_TRUE(CDROM::HasMedia());
  }

  // What a game would do: start reading the disc, and key on a looping voice with reverb.
  static void StartDiscAndSound()
  {
    CDROMTestDrive::Command(0x02, {0x00, 0x02, 0x10}); // Setloc 00:02:10
    RunFrames(1);
    CDROM::WriteRegister(0, 1);
    CDROM::WriteRegister(3, 0x1F);
    CDROMTestDrive::Command(0x06); // ReadN
    // The drive spins up and seeks first.
    for (u32 frames = 0; frames < 120 && CDROM::GetDriveState() != CDROM::DriveState::Reading; frames++)
      RunFrames(1);

    SPU::WriteRegister(0x1AA, 0xC010); // on, manual transfer writes
    SPU::WriteRegister(0x1A6, 0x2000 / 8);
    for (u16 halfword : {0x0700, 0x1357, 0x9BDF, 0x7531, 0xECA8, 0x2468, 0xACE0, 0x1111})
      SPU::WriteRegister(0x1A8, halfword);
    SPU::WriteRegister(0x1AA, 0xC080); // on, reverb writes on
    SPU::WriteRegister(0x180, 0x3FFF);
    SPU::WriteRegister(0x182, 0x3FFF);
    SPU::WriteRegister(0x00, 0x3000);
    SPU::WriteRegister(0x02, 0x2000);
    SPU::WriteRegister(0x04, 0x0C00);
    SPU::WriteRegister(0x06, 0x2000 / 8);
    SPU::WriteRegister(0x08, 0x00FF);
    SPU::WriteRegister(0x0A, 0x1FC0);
    SPU::WriteRegister(0x198, 0x0001); // voice 0 into the reverb
    SPU::WriteRegister(0x1A2, 0xF000 / 8);
    SPU::WriteRegister(0x188, 0x0001);
  }

  std::string m_disc_path;
};

// The section data after the first marker of that name.
size_t SectionOffset(const std::vector<u8>& data, std::string_view marker)
{
  std::vector<u8> pattern(4 + marker.size());
  const u32 length = static_cast<u32>(marker.size());
  std::memcpy(pattern.data(), &length, 4);
  std::memcpy(pattern.data() + 4, marker.data(), marker.size());
  const auto it = std::search(data.begin(), data.end(), pattern.begin(), pattern.end());
  EXPECT_NE(it, data.end()) << marker;
  return static_cast<size_t>(it - data.begin()) + pattern.size();
}

TEST_F(DeviceStateTest, DiscAndSoundContinueIdenticallyAfterALoad)
{
  BootWithDisc();
  RunFrames(2);
  StartDiscAndSound();
  RunFrames(3);
  ASSERT_EQ(CDROM::GetDriveState(), CDROM::DriveState::Reading);
  ASSERT_NE(SPU::GetVoicePhase(0), SPU::ADSRPhase::Off);

  const std::string path = m_state_folder.File("disc_1.sav");
  Error error;
  ASSERT_TRUE(System::SaveStateToFile(path, &error, false)) << error.GetDescription();
  SaveStateBuffer header;
  ASSERT_TRUE(System::SaveStateToBuffer(&header, &error, 0));
  EXPECT_EQ(header.media_path, m_disc_path);
  System::MemorySaveState memory;
  ASSERT_TRUE(System::SaveMemoryState(&memory));
  const std::vector<u8> at_save = MachineBytes();

  RunFrames(5);
  const std::vector<u8> after_run = MachineBytes();
  ASSERT_NE(FirstDifference(after_run, at_save), -1);

  ASSERT_TRUE(System::LoadState(path.c_str(), &error, false)) << error.GetDescription();
  EXPECT_EQ(FirstDifference(MachineBytes(), at_save), -1);
  RunFrames(5);
  EXPECT_EQ(FirstDifference(MachineBytes(), after_run), -1);

  ASSERT_TRUE(System::LoadMemoryState(memory));
  RunFrames(5);
  EXPECT_EQ(FirstDifference(MachineBytes(), after_run), -1);
  EXPECT_EQ(CDROM::GetDriveState(), CDROM::DriveState::Reading);
}

TEST_F(DeviceStateTest, DamagedDeviceSectionsAreRefusedWithTheMachineUnchanged)
{
  BootWithDisc();
  RunFrames(2);
  StartDiscAndSound();
  RunFrames(2);
  // The system core creates no console GPU yet; one stands in so that its section is kept.
  g_gpu = std::make_unique<TestSupport::TestGPU>();
  ASSERT_TRUE(g_gpu->Initialize(nullptr));
  g_gpu->Reset(true);
  SaveStateBuffer good;
  ASSERT_TRUE(System::SaveStateToBuffer(&good, nullptr, 0));
  const std::vector<u8> good_data(good.state_data.data(), good.state_data.data() + good.state_size);
  GPU::WriteRegister(4, 0x08000001); // display mode: the GPU now differs from the state

  struct Row
  {
    const char* marker;
    ptrdiff_t offset; // from the marker's end
    std::vector<u8> bytes;
  };
  const Row rows[] = {
    {"GPU-VRAM", -3, {'X'}},                   // the VRAM marker itself
    {"CDROM", 4, {0xFF}},                     // drive state
    {"SPU", 0, {0xFF, 0xFF, 0xFF, 0x7F}},     // sample clock carry
    {"Cheevos", 0, {0xFF, 0xFF, 0xFF, 0x7F}}, // a block longer than the state
  };
  const std::string path = m_state_folder.File("damaged.sav");
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.marker);
    std::vector<u8> data = good_data;
    const ptrdiff_t at = static_cast<ptrdiff_t>(SectionOffset(data, row.marker)) + row.offset;
    std::copy(row.bytes.begin(), row.bytes.end(), data.begin() + at);

    SaveStateBuffer damaged;
    damaged.media_path = good.media_path;
    damaged.state_data = DynamicHeapArray<u8>(std::span<const u8>(data));
    damaged.state_size = data.size();
    std::FILE* fp = std::fopen(path.c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    ASSERT_TRUE(System::WriteSaveStateBufferToFile(damaged, fp, nullptr, SaveStateCompressionMode::Uncompressed));
    std::fclose(fp);

    const std::vector<u8> before = MachineBytes();
    Error error;
    EXPECT_FALSE(System::LoadState(path.c_str(), &error, false));
    // The reason names the section the damage was found in.
    EXPECT_TRUE(error.GetDescription().starts_with("Save state stream is corrupted (section '"))
      << error.GetDescription();
    EXPECT_EQ(FirstDifference(MachineBytes(), before), -1);
    EXPECT_TRUE(CDROM::HasMedia());
  }

  // The undamaged state loads over the changed machine.
  ASSERT_TRUE(System::LoadStateFromBuffer(good, nullptr));
  EXPECT_EQ(FirstDifference(MachineBytes(), good_data), -1);
  g_gpu.reset();
}

// The disc a state names: another image is opened, a missing one keeps the drive's disc (or fails
// the load when the drive is empty), and a state without one ejects the disc.
TEST_F(DeviceStateTest, LoadingSwitchesKeepsOrEjectsTheDiscTheStateNames)
{
  const std::string other_disc = m_state_folder.File("other.bin");
  ASSERT_TRUE(FileSystem::CopyFilePath(m_disc_path.c_str(), other_disc.c_str(), false));
  BootWithDisc();
  RunFrames(2);
  SaveStateBuffer state;
  ASSERT_TRUE(System::SaveStateToBuffer(&state, nullptr, 0));

  const std::string path = m_state_folder.File("media.sav");
  const auto load = [&](const std::string& media_path, Error* error) {
    state.media_path = media_path;
    std::FILE* fp = std::fopen(path.c_str(), "wb");
    EXPECT_NE(fp, nullptr);
    EXPECT_TRUE(System::WriteSaveStateBufferToFile(state, fp, nullptr, SaveStateCompressionMode::Uncompressed));
    std::fclose(fp);
    return System::LoadState(path.c_str(), error, false);
  };
  const auto disc = [] { return CDROM::GetMedia() ? CDROM::GetMedia()->GetFileName() : std::string("<none>"); };
  const std::string missing = m_state_folder.File("missing.bin");

  Error error;
  ASSERT_TRUE(load(other_disc, &error)) << error.GetDescription();
  EXPECT_EQ(disc(), other_disc);
  ASSERT_TRUE(load(missing, &error)) << error.GetDescription();
  EXPECT_EQ(disc(), other_disc) << "the drive keeps its disc";
  ASSERT_TRUE(load(std::string(), &error)) << error.GetDescription();
  EXPECT_EQ(disc(), "<none>");

  const std::vector<u8> before = MachineBytes();
  EXPECT_FALSE(load(missing, &error));
  EXPECT_EQ(error.GetDescription().rfind("Failed to open CD image 'missing.bin' used by save state:\n", 0), 0u)
    << error.GetDescription();
  EXPECT_EQ(FirstDifference(MachineBytes(), before), -1);
  EXPECT_EQ(disc(), "<none>");
}

} // namespace
