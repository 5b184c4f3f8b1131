// The region of a console disc, from its licence sector or its boot executable's name, and the
// region that booting and state loads give the drive with the disc.
#include "save_state_fixture.h"

#include "core/cdrom/cd_image.h"
#include "core/cdrom/cdrom.h"
#include "support/log_recorder.h"
#include "util/cd_sector.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sys/stat.h>

namespace {

constexpr const char* LICENCE_NTSC_U = "          Licensed  by          Sony Computer Entertainment Amer  ica ";
constexpr const char* LICENCE_NTSC_J = "          Licensed  by          Sony Computer Entertainment Inc.";
constexpr const char* LICENCE_PAL = "          Licensed  by          Sony Computer Entertainment Euro pe";

class DiscRegionTest : public SaveStateMachineTest
{
protected:
  // A Mode 2 disc image holding an ISO 9660 tree with SYSTEM.CNF booting `boot` and the file
  // `executable`; `licence` goes into the licence sector (4) of the system area.
  std::string MakeDisc(const std::string& name, const char* boot, const char* executable, const char* licence)
  {
    const std::string tree = m_state_folder.File(name + "_tree");
    EXPECT_EQ(mkdir(tree.c_str(), 0755), 0);
    if (boot)
      std::ofstream(tree + "/SYSTEM.CNF") << "BOOT = cdrom:\\" << boot << ";1\r\nTCB = 4\r\n";
    if (executable)
      std::ofstream(tree + "/" + executable) << "PS-X EXE";
    const std::string iso_path = m_state_folder.File(name + ".iso");
    const std::string command = std::string(XORRISO_PROGRAM) + " -as mkisofs -quiet -o '" + iso_path + "' '" + tree +
                                "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::optional<DynamicHeapArray<u8>> iso = FileSystem::ReadBinaryFile(iso_path.c_str(), nullptr);
    EXPECT_TRUE(iso.has_value());
    if (!iso.has_value())
      return {};
    if (licence)
      std::memcpy(iso->data() + 4 * 2048, licence, std::strlen(licence));

    const u32 count = static_cast<u32>(iso->size() / 2048);
    std::vector<u8> raw(static_cast<size_t>(count) * CDImage::RAW_SECTOR_SIZE);
    for (u32 i = 0; i < count; i++)
    {
      u8* sector = &raw[static_cast<size_t>(i) * CDImage::RAW_SECTOR_SIZE];
      sector[18] = sector[22] = CDSector::SUBMODE_DATA;
      std::memcpy(sector + 24, iso->data() + static_cast<size_t>(i) * 2048, 2048);
      CDSector::BuildMode2FormSector(sector, 150 + i);
    }
    const std::string path = m_state_folder.File(name + ".bin");
    EXPECT_TRUE(FileSystem::WriteBinaryFile(path.c_str(), raw.data(), raw.size(), nullptr));
    return path;
  }

  static DiscRegion RegionOf(const std::string& path)
  {
    Error error;
    std::unique_ptr<CDImage> image = CDImage::Open(path.c_str(), false, &error);
    EXPECT_NE(image, nullptr) << error.GetDescription();
    return image ? System::GetRegionForImage(image.get()) : DiscRegion::Count;
  }
};

TEST_F(DiscRegionTest, LicenceTextFirstThenTheExecutablesPrefix)
{
  struct Case
  {
    const char* name;
    const char* boot;
    const char* executable;
    const char* licence;
    DiscRegion expected;
  };
  const Case cases[] = {
    {"lic_u", "SCES_000.01", "SCES_000.01", LICENCE_NTSC_U, DiscRegion::NTSC_U}, // the licence decides
    {"lic_j", "SCES_000.01", "SCES_000.01", LICENCE_NTSC_J, DiscRegion::NTSC_J},
    {"lic_e", "SLUS_000.01", "SLUS_000.01", LICENCE_PAL, DiscRegion::PAL},
    {"slus", "SLUS_005.94", "SLUS_005.94", nullptr, DiscRegion::NTSC_U},
    {"sces", "sces_123.45", "SCES_123.45", nullptr, DiscRegion::PAL}, // case ignored
    {"slpm", "SLPM_800.00", "SLPM_800.00", nullptr, DiscRegion::NTSC_J},
    {"other", "GAME.EXE", "GAME.EXE", nullptr, DiscRegion::Other},
    {"psxexe", nullptr, "PSX.EXE", nullptr, DiscRegion::Other}, // no SYSTEM.CNF: PSX.EXE
    {"missing", "SLUS_005.94", nullptr, nullptr, DiscRegion::NonPS1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RegionOf(MakeDisc(c.name, c.boot, c.executable, c.licence)), c.expected) << c.name;

  // Sectors without any file system.
  std::vector<u8> raw(32 * CDImage::RAW_SECTOR_SIZE);
  for (u32 i = 0; i < 32; i++)
    CDSector::BuildMode2FormSector(&raw[static_cast<size_t>(i) * CDImage::RAW_SECTOR_SIZE], 150 + i);
  const std::string blank = m_state_folder.File("blank.bin");
  ASSERT_TRUE(FileSystem::WriteBinaryFile(blank.c_str(), raw.data(), raw.size(), nullptr));
  EXPECT_EQ(RegionOf(blank), DiscRegion::NonPS1);
}

// Booting an automatic-region console picks the disc's region (NTSC-U for a disc of no known region),
// fast boots only PS1 discs, and gives the drive the disc's region; a state naming another disc gives
// the drive that disc's region.
TEST_F(DiscRegionTest, BootAndStateLoadsGiveTheDriveTheDiscsRegion)
{
  SetSetting("Console", "Region", "Auto");
  m_settings.SetBoolValue("BIOS", "PatchFastBoot", true);
  System::LoadSettings(false);
  struct Case
  {
    const char* name;
    const char* boot;
    const char* executable;
    ConsoleRegion console;
    ConsoleRegion drive;
    const char* log;
  };
  // The PAL disc comes last: its machine stays running for the state load.
  const Case cases[] = {
    {"other", "GAME.EXE", "GAME.EXE", ConsoleRegion::NTSC_U, ConsoleRegion::Auto,
     "Could not determine console region for disc region Other. Defaulting to NTSC-U."},
    {"nonps1", "SCES_000.01", nullptr, ConsoleRegion::NTSC_U, ConsoleRegion::Auto, "Not fast booting non-PS1 disc."},
    {"pal", "SCES_000.01", "SCES_000.01", ConsoleRegion::PAL, ConsoleRegion::PAL, "Auto-detected console PAL region"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    System::ShutdownSystem(false);
    SystemBootParameters parameters;
    parameters.filename = MakeDisc(c.name, c.boot, c.executable, nullptr);
    TestSupport::LogRecorder log;
    Error error;
    ASSERT_TRUE(System::BootSystem(std::move(parameters), &error)) << error.GetDescription();
    EXPECT_EQ(System::GetRegion(), c.console);
    EXPECT_EQ(CDROM::GetDiscRegion(), c.drive);
    const std::vector<std::string> messages = log.Messages();
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(),
                            [&](const std::string& m) { return m.starts_with(c.log); }))
      << c.log;
  }

  RunFrames(1);
  const std::string japan = MakeDisc("japan", "SLPS_000.01", "SLPS_000.01", LICENCE_NTSC_J);
  SaveStateBuffer state;
  Error error;
  ASSERT_TRUE(System::SaveStateToBuffer(&state, &error, 0)) << error.GetDescription();
  state.media_path = japan;
  ASSERT_TRUE(System::LoadStateFromBuffer(state, &error)) << error.GetDescription();
  EXPECT_EQ(CDROM::GetDiscRegion(), ConsoleRegion::NTSC_J);
  EXPECT_EQ(System::GetRegion(), ConsoleRegion::PAL) << "the console keeps the region of the state";
}

} // namespace
