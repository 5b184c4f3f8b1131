// The system core's services that need no machine: the clock ratio, the user folders and the
// host's settings readers and resources.
#include "core/emu_folders.h"
#include "core/host.h"
#include "core/system.h"

#include "support/log_recorder.h"
#include "support/temp_dir.h"

#include "common/compression.h"
#include "common/error.h"
#include "common/file_system.h"
#include "common/layered_settings_interface.h"
#include "common/memory_settings_interface.h"
#include "common/path.h"
#include "common/sockets.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The effective ratio is the machine ratio times the user ratio in lowest terms: 881/588 by 3/2 is
// 2643/1176, and dividing both by 3 gives 881/392.
TEST(SystemClock, EffectiveRatioClockAndSlice)
{
  using System::ClockRatio;
  struct Case
  {
    // A 0/0 ratio counts as 1/1 on either side: as the machine ratio it gives 1/1, as the user
    // ratio it leaves 3/1 unchanged.
    ClockRatio machine;
    // Without a user ratio the machine ratio stands alone but is still reduced, as 2/4 to 1/2.
    std::optional<ClockRatio> user;
    ClockRatio effective;
    u32 clock;
    // Scaled from its own base and rounded up, not taken from the scaled clock: 3386880 * 7 / 11
    // is 2155287.27 and gives 2155288, while a tenth of the row's clock would give 2155287.
    u32 max_slice;
  };
  const Case cases[] = {
    {{1, 1}, std::nullopt, {1, 1}, 33868800, 3386880},
    {{1, 1}, ClockRatio{200, 100}, {2, 1}, 67737600, 6773760},
    {{881, 588}, std::nullopt, {881, 588}, 50745600, 5074560},
    {{0, 0}, std::nullopt, {1, 1}, 33868800, 3386880},
    {{2, 4}, std::nullopt, {1, 2}, 16934400, 1693440},
    {{3, 1}, ClockRatio{0, 0}, {3, 1}, 101606400, 10160640},
    {{881, 588}, ClockRatio{3, 2}, {881, 392}, 76118400, 7611840},
    {{1, 3}, std::nullopt, {1, 3}, 11289600, 1128960},
    {{2, 3}, std::nullopt, {2, 3}, 22579200, 2257920},
    {{1, 7}, std::nullopt, {1, 7}, 4838400, 483840},
    {{5, 7}, std::nullopt, {5, 7}, 24192000, 2419200},
    {{7, 11}, std::nullopt, {7, 11}, 21552873, 2155288}, // rounded up
  };
  for (const Case& c : cases)
  {
    const ClockRatio effective = System::CalculateEffectiveClockRatio(c.machine, c.user);
    // Numerator and denominator are compared one by one, so a ratio of equal value that was not
    // reduced fails.
    EXPECT_EQ(effective.numerator, c.effective.numerator) << c.machine.numerator << "/" << c.machine.denominator;
    EXPECT_EQ(effective.denominator, c.effective.denominator) << c.machine.numerator << "/" << c.machine.denominator;
    EXPECT_EQ(System::ScaleTicksByRatio(System::MASTER_CLOCK, effective), c.clock);
    EXPECT_EQ(System::ScaleTicksByRatio(System::BASE_MAX_SLICE_TICKS, effective), c.max_slice);
  }
}

// The logged frequency is the master clock times the effective ratio: 33868800 / 588 * 881 =
// 50745600 Hz.
TEST(SystemClock, MachineRatioIsLogged)
{
  TestSupport::LogRecorder log;
  System::SetMachineClockRatio(881, 588);
  EXPECT_TRUE(log.Contains("CPU clock domain: machine=881/588 user=1/1 effective=881/588 (50.745600 MHz)"));
  // The zero ratio is replaced before it is logged, hence machine=1/1. This call also puts the
  // global ratio back to 1/1 for the tests that run after it.
  System::SetMachineClockRatio(0, 0);
  EXPECT_TRUE(log.Contains("CPU clock domain: machine=1/1 user=1/1 effective=1/1 (33.868800 MHz)"));
}

// The result and the error are separate answers: an unknown page size returns true and still fills
// in the error, so a caller that looks only at the result misses the warning.
TEST(SystemStartup, PageSizeCheck)
{
  Error error;
  EXPECT_TRUE(System::CheckPageSize(4096, &error));
  EXPECT_FALSE(error.IsValid());

  EXPECT_TRUE(System::CheckPageSize(0, &error));
  EXPECT_EQ(error.GetDescription(), "Cannot determine size of page. Continuing with expectation of 4096 byte pages.");

  // The same Error object is used again: the mismatch text must replace the one left by the call
  // before.
  EXPECT_FALSE(System::CheckPageSize(8192, &error));
  EXPECT_EQ(error.GetDescription(),
            "Page size mismatch. This build was compiled with 4096 byte pages, but the system has 8192 byte pages.");
}

// Relies on a host where the discord-rpc library cannot be loaded; where it is installed, the
// expected failure message does not appear.
TEST(SystemStartup, MissingPresenceLibraryIsOnlyLogged)
{
  TestSupport::LogRecorder log;
  System::InitializeDiscordPresence();
  // Stops the test here if nothing was logged, since back() on an empty container is undefined.
  ASSERT_FALSE(log.Entries().empty());
  EXPECT_TRUE(log.Entries().back().message.starts_with("Failed to open discord-rpc: Failed to load discord-rpc: "))
    << log.Entries().back().message;
  // Nothing is asserted for these two calls: they only have to return normally although the
  // library never loaded.
  System::UpdateDiscordPresence(true);
  System::ShutdownDiscordPresence();
}

// The connection type that the listener is created for. No client connects in the test, so the
// empty handlers only make the class concrete.
class IdleConnection final : public BufferedStreamSocket
{
public:
  IdleConnection(SocketMultiplexer& multiplexer, SocketDescriptor descriptor)
    : BufferedStreamSocket(multiplexer, descriptor, 64, 64)
  {
  }

protected:
  void OnConnected() override {}
  void OnDisconnected(const Error&) override {}
  void OnRead() override {}
};

// The first call to GetSocketMultiplexer creates the shared object and later calls return the same
// one. A release destroys it only when no socket is open any more.
TEST(SystemSockets, MultiplexerLivesWhileSocketsAreOpen)
{
  SocketMultiplexer* multiplexer = System::GetSocketMultiplexer();
  ASSERT_NE(multiplexer, nullptr);
  EXPECT_EQ(System::GetSocketMultiplexer(), multiplexer);

  Error error;
  // Port 0 lets the system pick a free port, so the test cannot collide with a program that
  // already listens.
  const std::optional<SocketAddress> address =
    SocketAddress::Parse(SocketAddress::Type::IPv4, "127.0.0.1", 0, &error);
  ASSERT_TRUE(address.has_value()) << error.GetDescription();
  const auto listener = multiplexer->CreateListenSocket<IdleConnection>(*address, &error);
  ASSERT_NE(listener, nullptr) << error.GetDescription();
  // The listener is still open, so this release must leave the multiplexer in place.
  System::ReleaseSocketMultiplexer();
  EXPECT_EQ(System::GetSocketMultiplexer(), multiplexer);

  // Closing comes before the release; in the other order the multiplexer would stay, as shown
  // above.
  listener->Close();
  System::ReleaseSocketMultiplexer();
  TestSupport::LogRecorder log;
  ASSERT_NE(System::GetSocketMultiplexer(), nullptr);
  // The log proves that a new object was made. Comparing pointers would not, because the allocator
  // may hand out the same address again.
  EXPECT_TRUE(log.Contains("Created socket multiplexer."));
  System::ReleaseSocketMultiplexer();
}

// Points the global folder paths into a temporary directory. The paths outlive a test, so they
// have to be put back after each one.
class EmuFoldersTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // RealPath resolves symbolic links in the temporary path, so that the string comparisons in
    // the tests start from one resolved form.
    EmuFolders::DataRoot = Path::RealPath(m_root.Path());
    // Only the path is set; the directory does not exist until a test creates it.
    EmuFolders::Resources = Path::Combine(EmuFolders::DataRoot, "program-resources");
  }
  void TearDown() override
  {
    EmuFolders::DataRoot.clear();
    EmuFolders::Resources.clear();
    // Comes after the roots are cleared, because the defaults are derived from DataRoot; run
    // earlier, it would leave the folders pointing into the temporary directory.
    EmuFolders::SetDefaults();
  }

  TestSupport::TempDir m_root;
};

TEST_F(EmuFoldersTest, SettingsAreTakenRelativeToTheDataRoot)
{
  MemorySettingsInterface si;
  // Three kinds of value: a relative path is joined to the data root, an absolute one is kept as
  // it is, and an empty one falls back to the default, just like a key that is not set.
  si.SetStringValue("Folders", "Covers", "art/covers");
  si.SetStringValue("Folders", "Cheats", "/opt/cheats");
  si.SetStringValue("Folders", "Videos", "");
  EmuFolders::LoadConfig(si);

  EXPECT_EQ(EmuFolders::Covers, EmuFolders::DataRoot + "/art/covers");
  EXPECT_EQ(EmuFolders::Cheats, "/opt/cheats");
  EXPECT_EQ(EmuFolders::Videos, EmuFolders::DataRoot + "/videos");
  EXPECT_EQ(EmuFolders::Bios, EmuFolders::DataRoot + "/bios");
  EXPECT_EQ(EmuFolders::Dumps, EmuFolders::DataRoot + "/dump");

  // Saved back relative to the data root; a folder outside it climbs out with "..".
  MemorySettingsInterface saved;
  EmuFolders::Covers = EmuFolders::DataRoot + "/covers";
  EmuFolders::Save(saved);
  EXPECT_EQ(saved.GetStringValue("Folders", "Covers", ""), "covers");
  // The BIOS folder is saved under its own section and key, not under "Folders" like the others.
  EXPECT_EQ(saved.GetStringValue("BIOS", "SearchDirectory", ""), "bios");
  // Only the start is checked, since the number of ".." steps depends on how deep the temporary
  // directory lies.
  EXPECT_TRUE(saved.GetStringValue("Folders", "Cheats", "").starts_with("..")) << saved.GetStringValue("Folders", "Cheats", "");
}

TEST_F(EmuFoldersTest, MissingFoldersAreCreatedWithTheirSubfolders)
{
  EmuFolders::SetDefaults();
  EXPECT_TRUE(EmuFolders::EnsureFoldersExist());
  for (const char* sub : {"bios", "cache/achievement_images", "dump/audio", "dump/textures", "shaders/reshade/Shaders",
                          "shaders/reshade/Textures", "resources", "videos", "savestates"})
    EXPECT_TRUE(FileSystem::DirectoryExists(Path::Combine(EmuFolders::DataRoot, sub).c_str())) << sub;

  // Parents are not created: below a missing data root every folder fails.
  EmuFolders::DataRoot = Path::Combine(m_root.Path(), "missing/root");
  // The folder paths are stored, not computed on use: without this call they would still lie below
  // the old root, and EnsureFoldersExist would succeed.
  EmuFolders::SetDefaults();
  EXPECT_FALSE(EmuFolders::EnsureFoldersExist());
  EXPECT_FALSE(FileSystem::DirectoryExists(EmuFolders::Bios.c_str()));
}

TEST_F(EmuFoldersTest, UpdateRereadsTheBaseSettingsAndCreatesTheFolders)
{
  MemorySettingsInterface base;
  base.SetStringValue("Folders", "Covers", "newcovers");
  Host::Internal::SetBaseSettingsLayer(&base);
  EmuFolders::Update();
  // The layer holds a pointer to the local `base`, so it is taken out before that object goes out
  // of scope.
  Host::Internal::SetBaseSettingsLayer(nullptr);

  EXPECT_EQ(EmuFolders::Covers, EmuFolders::DataRoot + "/newcovers");
  EXPECT_TRUE(FileSystem::DirectoryExists(EmuFolders::Covers.c_str()));
  EXPECT_TRUE(FileSystem::DirectoryExists(EmuFolders::SaveStates.c_str()));
}

// A file in the user's resource folder wins over the program's file of the same relative name. The
// override is logged only when the two folders differ.
TEST_F(EmuFoldersTest, UserResourcesOverrideTheProgramsOwn)
{
  EmuFolders::SetDefaults();
  ASSERT_TRUE(EmuFolders::EnsureFoldersExist());
  ASSERT_TRUE(FileSystem::CreateDirectory(Path::Combine(EmuFolders::UserResources, "fonts").c_str(), false, nullptr));
  ASSERT_TRUE(FileSystem::WriteStringToFile(Path::Combine(EmuFolders::UserResources, "fonts/x.ttf").c_str(), "x",
                                            nullptr));

  {
    TestSupport::LogRecorder log;
    EXPECT_EQ(GetOverridableResourcePath("fonts/x.ttf"), EmuFolders::UserResources + "/fonts/x.ttf");
    EXPECT_TRUE(log.Contains("Using user-provided resource file fonts/x.ttf"));
    // This file exists in neither folder: the program's path is returned without a check that the
    // file is there.
    EXPECT_EQ(GetOverridableResourcePath("fonts/y.ttf"), EmuFolders::Resources + "/fonts/y.ttf");
  }

  // A new recorder, so that the message from the block above cannot be mistaken for one logged
  // below.
  TestSupport::LogRecorder log;
  EmuFolders::Resources = EmuFolders::UserResources;
  EXPECT_EQ(GetOverridableResourcePath("fonts/x.ttf"), EmuFolders::UserResources + "/fonts/x.ttf");
  EXPECT_FALSE(log.Contains("Using user-provided resource file fonts/x.ttf"));
}

// Installs two in-memory layers in the host's global settings, with the game layer searched before
// the base layer.
class HostSettingsTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    Host::Internal::SetBaseSettingsLayer(&m_base);
    Host::Internal::GetLayeredSettingsInterface()->SetLayer(LayeredSettingsInterface::LAYER_GAME, &m_game);
  }
  void TearDown() override
  {
    // The global interface points at the fixture's members, so both layers are detached before the
    // members are destroyed.
    Host::Internal::SetBaseSettingsLayer(nullptr);
    Host::Internal::GetLayeredSettingsInterface()->SetLayer(LayeredSettingsInterface::LAYER_GAME, nullptr);
  }

  MemorySettingsInterface m_base;
  MemorySettingsInterface m_game;
};

TEST_F(HostSettingsTest, ReadersSearchTheLayersOrOnlyTheBase)
{
  EXPECT_TRUE(Host::GetBoolSettingValue("Main", "Absent", true));
  EXPECT_EQ(Host::GetStringSettingValue("Main", "Absent", "fallback"), "fallback");

  m_base.SetStringValue("Folders", "Covers", "base");
  m_game.SetStringValue("Folders", "Covers", "game");
  m_base.SetIntValue("CPU", "Number", 7);
  // The base value and the default passed below are both false, so a true result can come only
  // from the game layer.
  m_game.SetBoolValue("Main", "Flag", true);
  m_base.SetBoolValue("Main", "Flag", false);

  EXPECT_EQ(Host::GetStringSettingValue("Folders", "Covers"), "game");
  EXPECT_EQ(Host::GetSmallStringSettingValue("Folders", "Covers").view(), "game");
  EXPECT_EQ(Host::GetBaseStringSettingValue("Folders", "Covers"), "base");
  EXPECT_EQ(Host::GetBaseIntSettingValue("CPU", "Number", 1), 7);
  EXPECT_TRUE(Host::GetBoolSettingValue("Main", "Flag", false));
}

// Whether a file is decompressed depends on its name alone: ".zst" in upper or lower case, even as
// the whole name. Other names return the stored bytes unchanged.
TEST_F(EmuFoldersTest, CompressedResourcesAreDecompressedByExtension)
{
  ASSERT_TRUE(FileSystem::CreateDirectory(EmuFolders::Resources.c_str(), false, nullptr));
  const std::string text = "resource contents";
  const std::span<const u8> bytes(reinterpret_cast<const u8*>(text.data()), text.size());
  const auto packed = Compression::CompressBuffer(Compression::CompressType::Zstandard, bytes, 3, nullptr);
  ASSERT_TRUE(packed.has_value());

  struct Case
  {
    const char* name;
    // Tells both how the file is stored and what the reader must do, as each row has to give back
    // the same text.
    bool compressed;
  };
  // "c.zstd" guards against a prefix match: its extension only begins like the real one.
  const Case cases[] = {{"a.zst", true}, {"b.ZsT", true}, {".zst", true}, {"plain", false}, {"c.zstd", false}};
  for (const Case& c : cases)
  {
    const std::span<const u8> stored = c.compressed ? packed->cspan() : bytes;
    ASSERT_TRUE(FileSystem::WriteBinaryFile(Path::Combine(EmuFolders::Resources, c.name).c_str(), stored.data(),
                                            stored.size(), nullptr));
    const auto data = Host::ReadCompressedResourceFile(c.name, false);
    ASSERT_TRUE(data.has_value()) << c.name;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data->data()), data->size()), text) << c.name;
  }

  EXPECT_FALSE(Host::ReadCompressedResourceFile("missing.zst", false).has_value());

  // The name asks for decompression but the content is not Zstandard data: the read must give no
  // value and log the file's name, not return the raw bytes.
  const std::string broken = "not zstd";
  ASSERT_TRUE(FileSystem::WriteStringToFile(Path::Combine(EmuFolders::Resources, "broken.zst").c_str(), broken,
                                            nullptr));
  TestSupport::LogRecorder log;
  EXPECT_FALSE(Host::ReadCompressedResourceFile("broken.zst", false).has_value());
  ASSERT_FALSE(log.Entries().empty());
  EXPECT_TRUE(log.Entries().back().message.starts_with("Failed to decompress 'broken.zst': ")) << log.Entries().back().message;
}

} // namespace
