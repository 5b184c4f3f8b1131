// Arcade saves: the metadata block, reading it from files, and the names and lists of a set's saves.
#include "../../arcade/arcade_test_util.h"
#include "arcade_save_files.h"

#include "core/arcade_save_state.h"
#include "core/host.h"
#include "core/save_state.h"
#include "core/system.h"

#include "common/error.h"
#include "common/memory_settings_interface.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using ArcadeSaveState::Metadata;

Metadata MakeMetadata(std::string_view serial, s32 slot, s64 timestamp, std::string_view name = {})
{
  return ArcadeTest::MakeSaveMetadata(serial, slot, timestamp, name);
}

std::vector<u8> Serialize(const Metadata& md)
{
  return ArcadeTest::SerializeSaveMetadata(md);
}

TEST(ArcadeMetadata, BlockBytesRoundTripAndDamageIsRefused)
{
  const Metadata md = MakeMetadata("sfex", 3, 0x0102030405060708, "n");
  const std::vector<u8> block = Serialize(md);
  // version, 6 strings' lengths and bytes, uint32, 2 hashes, int64, int32, count, one component, mode.
  ASSERT_EQ(block.size(), 4u + (4 + 10) + 4 + (4 + 4) + (4 + 5) + (4 + 4) + 16 + 8 + 4 + (4 + 1) + 16 + 4 +
                            (4 + 7 + 4 + 16) + 1);
  EXPECT_EQ(std::vector<u8>(block.begin(), block.begin() + 8), (std::vector<u8>{2, 0, 0, 0, 10, 0, 0, 0}));
  EXPECT_EQ(block.back(), 2);

  Metadata parsed;
  ASSERT_TRUE(ArcadeSaveState::ParseMetadata(block, &parsed, nullptr));
  EXPECT_EQ(parsed.serial, "sfex");
  EXPECT_EQ(parsed.timestamp, md.timestamp);
  EXPECT_EQ(parsed.slot, 3);
  EXPECT_EQ(parsed.name, "n");
  EXPECT_EQ(parsed.save_id, md.save_id);
  ASSERT_EQ(parsed.nvram.size(), 1u);
  EXPECT_EQ(parsed.nvram[0].name, "at28c16");
  EXPECT_EQ(parsed.nvram[0].size, 2048u);
  EXPECT_EQ(parsed.nvram[0].hash, md.nvram[0].hash);
  EXPECT_EQ(parsed.cpu_execution_mode, 2);

  Metadata no_serial = md;
  no_serial.serial.clear();
  Metadata bad_slot = md;
  bad_slot.slot = 11;
  Metadata unnamed_nvram = md;
  unnamed_nvram.nvram[0].name.clear();
  const size_t mode_offset = block.size() - 1;
  const size_t nvram_count_offset = mode_offset - (4 + 7 + 4 + 16) - 4;
  std::vector<u8> bad_mode = block;
  bad_mode[mode_offset] = 4;
  std::vector<u8> many_nvram = block;
  many_nvram[nvram_count_offset] = 65;

  struct Case
  {
    const char* what;
    std::vector<u8> bytes;
    const char* error;
  };
  const Case cases[] = {
    {"empty", {}, "Unsupported arcade save state metadata version 0."},
    {"version 1", {1, 0, 0, 0}, "Unsupported arcade save state metadata version 1."},
    {"cut in a string", std::vector<u8>(block.begin(), block.begin() + 10),
     "Arcade save state metadata is truncated or corrupted."},
    {"cut in the NVRAM list", std::vector<u8>(block.begin(), block.begin() + mode_offset - 3),
     "Arcade save state NVRAM metadata is truncated or corrupted."},
    {"no mode byte", std::vector<u8>(block.begin(), block.begin() + mode_offset),
     "Arcade save state metadata is truncated or corrupted."},
    {"mode 4", bad_mode, "Arcade save state metadata is truncated or corrupted."},
    {"65 components", many_nvram, "Arcade save state metadata is truncated or corrupted."},
    {"unnamed component", Serialize(unnamed_nvram), "Arcade save state NVRAM metadata is truncated or corrupted."},
    {"no serial", Serialize(no_serial), "Arcade save state metadata is missing required fields."},
    {"slot 11", Serialize(bad_slot), "Arcade save state metadata is missing required fields."},
  };
  for (const Case& c : cases)
  {
    Error error;
    EXPECT_FALSE(ArcadeSaveState::ParseMetadata(c.bytes, &parsed, &error)) << c.what;
    EXPECT_EQ(error.GetDescription(), c.error) << c.what;
  }

  // Bytes after the block are ignored.
  std::vector<u8> padded = block;
  padded.resize(block.size() + 7, 0xff);
  EXPECT_TRUE(ArcadeSaveState::ParseMetadata(padded, &parsed, nullptr));

  Metadata huge = md;
  huge.title.assign(ArcadeSaveState::MAX_METADATA_SIZE, 't');
  std::vector<u8> out = {1};
  Error error;
  EXPECT_FALSE(ArcadeSaveState::SerializeMetadata(huge, &out, &error));
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(error.GetDescription(), "The save state information is too large to store.");
}

class ArcadeSaveNamesTest : public testing::Test
{
protected:
  void SetUp() override
  {
    Host::Internal::SetBaseSettingsLayer(&m_settings);
    ASSERT_TRUE(m_db.Load(ArcadeTest::MakeDocument("  sfex: {archive: sfex.zip, " + ArcadeTest::GameFields() +
                                                   "}\n  other: {archive: other.zip, " + ArcadeTest::GameFields() +
                                                   "}\n")));
    EmuFolders::SaveStates = m_folder.Path();
  }
  void TearDown() override
  {
    EmuFolders::SaveStates.clear();
    Host::Internal::SetBaseSettingsLayer(nullptr);
  }

  std::string WriteSave(const std::string& file_name, const Metadata& md)
  {
    const std::string path = m_folder.File(file_name);
    ArcadeTest::WriteSaveFile(path, md);
    return path;
  }

  MemorySettingsInterface m_settings;
  ArcadeTest::DatabaseFixture m_db;
  TestSupport::TempDir m_folder;
};

TEST_F(ArcadeSaveNamesTest, NewSlotFilesOfASetThatIsNotRunningAreNamedAfterTheDatabaseTitle)
{
  EXPECT_EQ(System::GetGameSaveStateFileName("SFEX", 3), m_folder.File("Title.slot03.sav"));
  EXPECT_EQ(System::GetGameSaveStateFileName("sfex", -5), m_folder.File("Title.resume.sav"));
  // Serials the database does not know keep the console names.
  EXPECT_EQ(System::GetGameSaveStateFileName("ABCD-00001", 3), m_folder.File("ABCD-00001_3.sav"));

  // A file of that name that belongs to another set is stepped over.
  WriteSave("Title.slot03.sav", MakeMetadata("other", 3, 100));
  EXPECT_EQ(System::GetGameSaveStateFileName("sfex", 3), m_folder.File("Title.slot03-2.sav"));
  WriteSave("Title.slot03-2.sav", MakeMetadata("other", 4, 100));
  EXPECT_EQ(System::GetGameSaveStateFileName("sfex", 3), m_folder.File("Title.slot03-3.sav"));

  // The set's own save of a slot is found by its metadata, whatever its name.
  const std::string own = WriteSave("renamed.sav", MakeMetadata("SFEX", 3, 100));
  EXPECT_EQ(System::GetGameSaveStateFileName("sfex", 3), own);
  bool duplicate = true;
  EXPECT_EQ(ArcadeSaveState::GetSavePathForSlot("sfex", "Title", 3, &duplicate), own);
  EXPECT_FALSE(duplicate);
  const std::string newer = WriteSave("newer.sav", MakeMetadata("sfex", 3, 200));
  EXPECT_EQ(ArcadeSaveState::GetSavePathForSlot("sfex", "Title", 3, &duplicate), newer);
  EXPECT_TRUE(duplicate);
}

TEST_F(ArcadeSaveNamesTest, ASetsListHasItsSlotAndResumeSavesButNoGlobalSlots)
{
  WriteSave("Game.slot05.sav", MakeMetadata("sfex", 5, 500));
  WriteSave("Game.resume.sav", MakeMetadata("sfex", -1, 100));
  const std::string slot2 = WriteSave("Game.slot02.sav", MakeMetadata("sfex", 2, 200));
  const std::string named = WriteSave("Game.my_save.sav", MakeMetadata("sfex", 0, 300));
  WriteSave("Other.slot01.sav", MakeMetadata("other", 1, 400));
  ASSERT_TRUE(FileSystem::WriteStringToFile(m_folder.File("savestate_2.sav").c_str(), "console", nullptr));
  ASSERT_TRUE(FileSystem::WriteStringToFile(m_folder.File("broken.sav").c_str(), "x", nullptr));

  const auto slots = [](const std::vector<SaveStateInfo>& list) {
    std::vector<std::pair<s32, s64>> result;
    for (const SaveStateInfo& info : list)
    {
      EXPECT_FALSE(info.global);
      result.emplace_back(info.slot, info.timestamp);
    }
    return result;
  };
  using Slots = std::vector<std::pair<s32, s64>>;
  EXPECT_EQ(slots(System::GetAvailableSaveStates("SFEX")), (Slots{{-1, 100}, {2, 200}, {5, 500}}));
  EXPECT_EQ(System::GetAvailableSaveStates("sfex")[1].path, slot2);

  // Slot information comes from the metadata; a slot without a save gives nothing.
  std::optional<SaveStateInfo> info = System::GetSaveStateInfo("sfex", 2);
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->timestamp, 200);
  EXPECT_FALSE(System::GetSaveStateInfo("sfex", 7).has_value());

  // Descriptions of arcade saves come from their metadata; a named save without a name uses its file title.
  std::optional<ExtendedSaveStateInfo> description = System::GetExtendedSaveStateInfo(named.c_str());
  ASSERT_TRUE(description.has_value());
  EXPECT_TRUE(description->arcade);
  EXPECT_EQ(description->title, "Title");
  EXPECT_EQ(description->serial, "sfex");
  EXPECT_EQ(description->timestamp, 300);
  EXPECT_EQ(description->slot, 0);
  EXPECT_EQ(description->name, "Game.my_save");

  // Deleting keeps the resume save unless asked, and never touches named saves.
  System::DeleteSaveStates("sfex", false);
  EXPECT_EQ(slots(System::GetAvailableSaveStates("sfex")), (Slots{{-1, 100}}));
  System::DeleteSaveStates("sfex", true);
  EXPECT_TRUE(System::GetAvailableSaveStates("sfex").empty());
  EXPECT_TRUE(FileSystem::FileExists(named.c_str()));
  EXPECT_TRUE(FileSystem::FileExists(m_folder.File("Other.slot01.sav").c_str()));
}

TEST_F(ArcadeSaveNamesTest, HeadersThatAreNotArcadeSavesAreRefused)
{
  const std::string path = WriteSave("good.sav", MakeMetadata("sfex", 1, 1));
  Metadata md;
  ASSERT_TRUE(ArcadeSaveState::ReadMetadataFromFile(path.c_str(), &md, nullptr));

  const std::string bytes = FileSystem::ReadFileToString(path.c_str(), nullptr).value_or(std::string());
  ASSERT_GT(bytes.size(), 216u);
  std::string console = bytes.substr(0, 216);
  std::memcpy(console.data(), "QBST", 4);
  std::string long_media = bytes;
  const u32 too_long = static_cast<u32>(bytes.size());
  std::memcpy(long_media.data() + 168, &too_long, 4);

  struct Case
  {
    std::string bytes;
    const char* error;
  };
  for (const Case& c : {Case{bytes.substr(0, 215), "File is too small to be a save state."},
                        Case{console, "Not an arcade save state."},
                        Case{long_media, "Save state header is corrupted."}})
  {
    const std::string damaged = m_folder.File("damaged.sav");
    ASSERT_TRUE(FileSystem::WriteStringToFile(damaged.c_str(), c.bytes, nullptr));
    Error error;
    EXPECT_FALSE(ArcadeSaveState::ReadMetadataFromFile(damaged.c_str(), &md, &error));
    EXPECT_EQ(error.GetDescription(), c.error);
  }
}

} // namespace
