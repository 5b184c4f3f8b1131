// Arcade saves: the metadata block, reading it from files, and the names and lists of a set's saves.
#include "../../arcade/arcade_test_util.h"
#include "arcade_save_files.h"

#include "core/arcade_save_state.h"
#include "core/host.h"
#include "core/save_state.h"
#include "core/system.h"

#include "core/arcade_machine_handler.h"

#include "common/error.h"
#include "common/memory_settings_interface.h"
#include "common/path.h"

#include "support/log_recorder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>

#include <xxhash.h>

namespace {

using ArcadeSaveState::Metadata;

// Besides its arguments the metadata has the helper's fixed values, which the tests below count
// on: the title "Title", one 2048-byte component named at28c16 and execution mode 2.
Metadata MakeMetadata(std::string_view serial, s32 slot, s64 timestamp, std::string_view name = {})
{
  return ArcadeTest::MakeSaveMetadata(serial, slot, timestamp, name);
}

// Also called with an empty serial, an unnamed component and slot 11. Those have to come out as
// bytes all the same, since the refusals the tests expect are the parser's.
std::vector<u8> Serialize(const Metadata& md)
{
  return ArcadeTest::SerializeSaveMetadata(md);
}

TEST(ArcadeMetadata, BlockBytesRoundTripAndDamageIsRefused)
{
  // Each byte of the timestamp is different, so a swapped or dropped byte shows in the round trip.
  const Metadata md = MakeMetadata("sfex", 3, 0x0102030405060708, "n");
  const std::vector<u8> block = Serialize(md);
  // version, 6 strings' lengths and bytes, uint32, 2 hashes, int64, int32, count, one component, mode.
  ASSERT_EQ(block.size(), 4u + (4 + 10) + 4 + (4 + 4) + (4 + 5) + (4 + 4) + 16 + 8 + 4 + (4 + 1) + 16 + 4 +
                            (4 + 7 + 4 + 16) + 1);
  // Two little-endian 32-bit values: version 2, then the length 10 of the first string, whose
  // characters follow.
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

  // Faults in the fields are serialized afresh, so the lengths in those blocks agree with their
  // strings. The mode and the component count are patched into the finished bytes instead.
  Metadata no_serial = md;
  no_serial.serial.clear();
  Metadata bad_slot = md;
  bad_slot.slot = 11;
  Metadata unnamed_nvram = md;
  unnamed_nvram.nvram[0].name.clear();
  // The block ends in the count, the one component (length, 7 letters, size, 16-byte hash) and the
  // mode byte. In its 132 bytes the mode is therefore at 131 and the count at 131 - 31 - 4 = 96. A
  // field added behind the count moves both.
  const size_t mode_offset = block.size() - 1;
  const size_t nvram_count_offset = mode_offset - (4 + 7 + 4 + 16) - 4;
  std::vector<u8> bad_mode = block;
  bad_mode[mode_offset] = 4;
  // Only the count's low byte changes, so 65 components are announced and one follows. The general
  // message is expected, not the NVRAM one that a list running out of bytes gives, so the count
  // itself has to be refused.
  std::vector<u8> many_nvram = block;
  many_nvram[nvram_count_offset] = 65;

  struct Case
  {
    const char* what;
    std::vector<u8> bytes;
    const char* error;
  };
  // With no bytes to read the version counts as 0, so an empty block fails as an unsupported
  // version and not as a truncated one. The cut to 10 bytes ends after 2 of the first string's 10
  // characters; the cut to 131 - 3 = 128 bytes lacks the last 3 bytes of the component's hash.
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
  // The title alone uses up the whole allowance, so the other fields push the block over it.
  huge.title.assign(ArcadeSaveState::MAX_METADATA_SIZE, 't');
  // Not empty at the start, so the check below proves that a failed call clears the output.
  std::vector<u8> out = {1};
  Error error;
  EXPECT_FALSE(ArcadeSaveState::SerializeMetadata(huge, &out, &error));
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(error.GetDescription(), "The save state information is too large to store.");
}

// Gives each test its own save folder and a database of two sets. Both are described by the same
// fields apart from their archives, so the tests tell their saves apart by the serial in the
// metadata and not by the title in a file name.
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
  // Both globals refer to members of this fixture, so they are reset before the members are
  // destroyed. GoogleTest calls this even when the assertion in SetUp() fails.
  void TearDown() override
  {
    EmuFolders::SaveStates.clear();
    Host::Internal::SetBaseSettingsLayer(nullptr);
  }

  // The file name and the metadata need not agree. Tests use this to put a save of one slot under
  // the name of another, or under a name that tells nothing.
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
  // The serial is matched without regard to case, and the title comes from the database, as no
  // save exists yet. A negative slot other than -1 gets the resume name too.
  EXPECT_EQ(System::GetGameSaveStateFileName("SFEX", 3), m_folder.File("Title.slot03.sav"));
  EXPECT_EQ(System::GetGameSaveStateFileName("sfex", -5), m_folder.File("Title.resume.sav"));
  // Serials the database does not know keep the console names.
  EXPECT_EQ(System::GetGameSaveStateFileName("ABCD-00001", 3), m_folder.File("ABCD-00001_3.sav"));

  // A file of that name that belongs to another set is stepped over.
  WriteSave("Title.slot03.sav", MakeMetadata("other", 3, 100));
  EXPECT_EQ(System::GetGameSaveStateFileName("sfex", 3), m_folder.File("Title.slot03-2.sav"));
  // The metadata says slot 4 under a slot03 name. The name is taken all the same, so the suffix
  // goes on from -2 to -3.
  WriteSave("Title.slot03-2.sav", MakeMetadata("other", 4, 100));
  EXPECT_EQ(System::GetGameSaveStateFileName("sfex", 3), m_folder.File("Title.slot03-3.sav"));

  // The set's own save of a slot is found by its metadata, whatever its name.
  const std::string own = WriteSave("renamed.sav", MakeMetadata("SFEX", 3, 100));
  EXPECT_EQ(System::GetGameSaveStateFileName("sfex", 3), own);
  // Starts as true so that the call has to write false itself.
  bool duplicate = true;
  EXPECT_EQ(ArcadeSaveState::GetSavePathForSlot("sfex", "Title", 3, &duplicate), own);
  EXPECT_FALSE(duplicate);
  // Two saves now claim slot 3. The later timestamp, 200 against 100, decides which path is
  // returned, and the flag reports that there is another.
  const std::string newer = WriteSave("newer.sav", MakeMetadata("sfex", 3, 200));
  EXPECT_EQ(ArcadeSaveState::GetSavePathForSlot("sfex", "Title", 3, &duplicate), newer);
  EXPECT_TRUE(duplicate);
}

TEST_F(ArcadeSaveNamesTest, ASetsListHasItsSlotAndResumeSavesButNoGlobalSlots)
{
  WriteSave("Game.slot05.sav", MakeMetadata("sfex", 5, 500));
  WriteSave("Game.resume.sav", MakeMetadata("sfex", -1, 100));
  const std::string slot2 = WriteSave("Game.slot02.sav", MakeMetadata("sfex", 2, 200));
  // Slot 0 marks a named save. It belongs to the set but has no place in the list of slots.
  const std::string named = WriteSave("Game.my_save.sav", MakeMetadata("sfex", 0, 300));
  WriteSave("Other.slot01.sav", MakeMetadata("other", 1, 400));
  // Neither this file nor the next is long enough to hold a save header. They must be passed over
  // without spoiling the rest of the list.
  ASSERT_TRUE(FileSystem::WriteStringToFile(m_folder.File("savestate_2.sav").c_str(), "console", nullptr));
  ASSERT_TRUE(FileSystem::WriteStringToFile(m_folder.File("broken.sav").c_str(), "x", nullptr));

  // Reduces a list to slot and time for comparison, and checks on the way that no entry is marked
  // global.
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
  // Sorted by slot with the resume save (-1) first, although slot 5 was written before the others.
  // The times only identify the saves here.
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
  // 216 bytes is the least the reader takes for a header, as the 215-byte case below shows. The
  // edits need a file longer than that.
  ASSERT_GT(bytes.size(), 216u);
  // Exactly the least size, so this file passes the size check and is refused for its first four
  // bytes.
  std::string console = bytes.substr(0, 216);
  std::memcpy(console.data(), "QBST", 4);
  std::string long_media = bytes;
  // A length equal to the whole file's size cannot fit behind the header, which takes up part of
  // that file. The reader has to refuse it before relying on it.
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

TEST(ArcadeSaveSlots, SlotsFromFileNamesAndTheirLabels)
{
  // Slots run from 1 to 10, and what does not parse as one gives 0, the value of a named save; so
  // does a number too large for an s32. The extension and "resume" match in upper case too, but
  // "Slot03" does not. A suffix such as -2, added when a name was taken, is ignored, and a folder
  // may end in either kind of slash.
  const std::pair<const char*, s32> names[] = {
    {"/saves/Game.RESUME.SAV", -1}, {"game.slot03.sav", 3},    {"/a/b/game.slot03-2.sav", 3},
    {"game.slot10.sav", 10},        {"game.slot11.sav", 0},    {"game.slot0.sav", 0},
    {"game.Slot03.sav", 0},         {"game.slotx.sav", 0},     {"game.slot-3.sav", 0},
    {"game.slot03.bak", 0},         {".sav", 0},               {"x.slot99999999999.sav", 0},
    {"a\\b.slot04.sav", 4},         {"game.slot02.SAV", 2},    {"my.sav", 0},
  };
  for (const auto& [name, slot] : names)
    EXPECT_EQ(ArcadeSaveState::ParseSlotFromFileName(name), slot) << name;

  // -7 is labelled a named save here, whereas GetGameSaveStateFileName() gives -5 the resume name.
  // Callers that show labels should pass -1 for the resume save.
  const std::pair<s32, const char*> labels[] = {{-1, "resume"}, {0, "named save"}, {-7, "named save"},
                                                {1, "slot 1"},  {10, "slot 10"}};
  for (const auto& [slot, label] : labels)
    EXPECT_EQ(ArcadeSaveState::GetSlotLabel(slot), label) << slot;

  // The name counts only for slot 0, where the space and the slash become underscores and an empty
  // name becomes "save". Slot 3 drops the name it is given.
  const std::tuple<s32, const char*, const char*> files[] = {
    {0, "my save/1", "Game.my_save_1.sav"}, {0, "", "Game.save.sav"}, {3, "ignored", "Game.slot03.sav"},
    {-1, "", "Game.resume.sav"},           {10, "", "Game.slot10.sav"}};
  for (const auto& [slot, name, file] : files)
    EXPECT_EQ(ArcadeSaveState::GetSlotFileName("Game", slot, name), file) << name;
}

TEST(ArcadeSaveIdentity, HashesAndIdentitiesHaveTheirByteOrder)
{
  const u8 bytes[] = {'a', 'b', 'c'};
  // The hash is kept as the low half and then the high half, each in the machine's byte order,
  // unlike the library's big-endian canonical form. Hashes are stored in saves, so another order
  // would make them differ from fresh ones.
  const ArcadeSaveState::Hash128 hash = ArcadeSaveState::HashBytes(bytes);
  const XXH128_hash_t value = XXH3_128bits(bytes, sizeof(bytes));
  u64 low, high;
  std::memcpy(&low, hash.data(), 8);
  std::memcpy(&high, hash.data() + 8, 8);
  EXPECT_EQ(low, value.low64);
  EXPECT_EQ(high, value.high64);

  ArcadeSaveState::Hash128 counting;
  // Multiplying by 17 repeats the index in both hex digits: byte 1 is 0x11 and byte 10 is 170, or
  // 0xaa. A byte printed out of its place is seen at once.
  for (u8 i = 0; i < 16; i++)
    counting[i] = static_cast<u8>(i * 17);
  EXPECT_EQ(ArcadeSaveState::HashToHex(counting), "00112233445566778899aabbccddeeff");

  // Two draws of a random source are different.
  EXPECT_NE(ArcadeSaveState::GenerateSaveId(), ArcadeSaveState::GenerateSaveId());
}

class ArcadeNVRAMCheckTest : public testing::Test
{
protected:
  // Builds the state a board would record on looking at its file. Empty contents stand for an
  // absent file: nothing is written and no hash is set, so a file that exists but is empty cannot
  // be made this way.
  Arcade::NVRAMPersistenceState Record(const std::string& name, std::string_view contents)
  {
    Arcade::NVRAMPersistenceState state;
    state.path = m_folder.File(name);
    state.recorded = true;
    state.file_existed = !contents.empty();
    if (state.file_existed)
    {
      EXPECT_TRUE(FileSystem::WriteStringToFile(state.path.c_str(), contents, nullptr));
      state.contents_hash =
        ArcadeSaveState::HashBytes(std::span<const u8>(reinterpret_cast<const u8*>(contents.data()), contents.size()));
    }
    return state;
  }

  // Keeps only the errors that the named function logged on this channel, in their order, so that
  // other log lines do not disturb an exact comparison.
  static std::vector<std::string> ErrorLines(const TestSupport::LogRecorder& log, std::string_view function)
  {
    std::vector<std::string> lines;
    for (const TestSupport::LogRecorder::Entry& entry : log.Entries())
    {
      if (entry.channel == "ArcadeSaveState" && entry.function == function && entry.level == LOGLEVEL::Error)
        lines.push_back(entry.message);
    }
    return lines;
  }

  TestSupport::TempDir m_folder;
};

TEST_F(ArcadeNVRAMCheckTest, EveryDifferenceOfTheLiveMemoriesIsLogged)
{
  std::vector<u8> eeprom(2048, 0x11), flash(64, 0x22), ram(16, 0x33);
  // The components point into the vectors and hold no copies, so the vectors have to outlive them
  // and must not be resized.
  const std::vector<Arcade::NVRAMComponent> saved_components = {
    {"at28c16", eeprom.data(), eeprom.size(), nullptr},
    {"u30", flash.data(), flash.size(), nullptr},
    {"71256", ram.data(), ram.size(), nullptr},
  };
  // The hashes are taken at this moment. Changing eeprom later leaves these records as they were,
  // which is what makes the second comparison fail.
  const std::vector<ArcadeSaveState::NVRAMComponentInfo> saved = ArcadeSaveState::BuildNVRAMMetadata(saved_components);
  ASSERT_EQ(saved.size(), 3u);
  EXPECT_EQ(saved[0].name, "at28c16");
  EXPECT_EQ(saved[0].size, 2048u);
  EXPECT_EQ(saved[0].hash, ArcadeSaveState::HashBytes(eeprom));

  {
    // This recorder has a block of its own, so it is gone before the second one starts.
    TestSupport::LogRecorder log;
    Error error;
    EXPECT_TRUE(ArcadeSaveState::CompareNVRAM(saved_components, saved, &error));
    EXPECT_TRUE(ErrorLines(log, "CompareNVRAM").empty());
  }

  // The log shows the first 16 hex digits of a hash, its first 8 bytes.
  const std::string saved_hex = ArcadeSaveState::HashToHex(saved[0].hash).substr(0, 16);
  // One flipped bit, with name and size unchanged, so only the hash can tell.
  eeprom[5] ^= 1;
  const std::string current_hex = ArcadeSaveState::HashToHex(ArcadeSaveState::HashBytes(eeprom)).substr(0, 16);
  // One byte longer with the same fill. The size is reported alone, without a line about differing
  // contents.
  std::vector<u8> bigger_flash(65, 0x22);
  const std::vector<Arcade::NVRAMComponent> now = {
    {"at28c16", eeprom.data(), eeprom.size(), nullptr},
    {"u30", bigger_flash.data(), bigger_flash.size(), nullptr},
    {"71256_renamed", ram.data(), ram.size(), nullptr},
  };
  TestSupport::LogRecorder log;
  Error error;
  EXPECT_FALSE(ArcadeSaveState::CompareNVRAM(now, saved, &error));
  EXPECT_EQ(error.GetDescription(), "NVRAM contents differ from the save state.");
  // The comparison does not stop at the first difference. The live components come first, in their
  // order, and then those found only in the save; a renamed component therefore gives two lines,
  // one from each side. The caller's error stays general.
  EXPECT_EQ(ErrorLines(log, "CompareNVRAM"),
            (std::vector<std::string>{
              fmt::format("NVRAM mismatch: component 'at28c16' contents differ (save {} current {}).", saved_hex,
                          current_hex),
              "NVRAM mismatch: component 'u30' size 64 in save, 65 now.",
              "NVRAM mismatch: component '71256_renamed' is present now but not in the save.",
              "NVRAM mismatch: component '71256' is in the save but not present now.",
            }));
}

TEST_F(ArcadeNVRAMCheckTest, PersistenceFilesChangedSinceTheBoardLookedAreReported)
{
  struct Case
  {
    // Also passed to the check as the component's name, so it appears in the expected log line.
    const char* what;
    Arcade::NVRAMPersistenceState state;
    std::string after; // new contents; "-" removes the file, "" leaves it as it is
    bool unchanged;
    // The pattern of the one line expected, with {} for the file's path; null when nothing may be
    // logged.
    const char* log;
  };
  std::vector<Case> cases;
  cases.push_back({"untouched", Record("a.bin", "eeprom"), "", true, nullptr});
  // Both contents are 6 bytes long, so the change shows in the hash and not in the size.
  cases.push_back({"rewritten", Record("b.bin", "eeprom"), "EEPROM", false,
                   "NVRAM component 'rewritten' persistence '{}' was changed outside Vorlax (contents differ)."});
  cases.push_back({"removed", Record("c.bin", "eeprom"), "-", false,
                   "NVRAM component 'removed' persistence '{}' was changed outside Vorlax (file removed)."});
  cases.push_back({"appeared", Record("d.bin", ""), "new", false,
                   "NVRAM component 'appeared' persistence '{}' was changed outside Vorlax (file appeared)."});
  cases.push_back({"still absent", Record("e.bin", ""), "", true, nullptr});
  // A file the board refused unread (a wrong size): nothing of it is in the machine, whatever it holds.
  Arcade::NVRAMPersistenceState unread = Record("g.bin", "");
  // Record() was given no contents and so left the file absent. The flags are set by hand to say
  // that a file was there but its bytes were never taken in.
  unread.file_existed = unread.contents_unread = true;
  cases.push_back({"refused unread", unread, "other", true, nullptr});
  Arcade::NVRAMPersistenceState unrecorded = Record("f.bin", "eeprom");
  // The file is there and unchanged, so only the missing record can fail this case.
  unrecorded.recorded = false;
  cases.push_back({"unrecorded", unrecorded, "", false, "NVRAM component 'unrecorded' has no recorded persistence state."});

  for (const Case& c : cases)
  {
    // The file is changed after Record() has taken its state and before the check, as another
    // program would do while the machine runs.
    if (c.after == "-")
    {
      ASSERT_TRUE(FileSystem::DeleteFile(c.state.path.c_str(), nullptr));
    }
    else if (!c.after.empty())
    {
      ASSERT_TRUE(FileSystem::WriteStringToFile(c.state.path.c_str(), c.after, nullptr));
    }

    TestSupport::LogRecorder log;
    Error error;
    EXPECT_EQ(ArcadeSaveState::CheckDiskUnchanged(c.state, c.what, &error), c.unchanged) << c.what;
    const std::vector<std::string> lines = ErrorLines(log, "CheckDiskUnchanged");
    if (c.log)
    {
      // The pattern is not a compile-time constant, hence fmt::runtime. The "unrecorded" pattern
      // has no {} and the surplus path is ignored.
      EXPECT_EQ(lines, (std::vector<std::string>{fmt::format(fmt::runtime(c.log), c.state.path)})) << c.what;
      EXPECT_FALSE(error.GetDescription().empty());
    }
    else
    {
      EXPECT_TRUE(lines.empty()) << c.what;
    }
  }

  Error error;
  // The loop left "other" in g.bin. Record() writes "eeprom" over it and takes that hash, so
  // writing "other" again is a real change. The error names the component, while the path is only
  // in the log.
  Arcade::NVRAMPersistenceState changed = Record("g.bin", "eeprom");
  ASSERT_TRUE(FileSystem::WriteStringToFile(changed.path.c_str(), "other", nullptr));
  ArcadeSaveState::CheckDiskUnchanged(changed, "at28c16", &error);
  EXPECT_EQ(error.GetDescription(), "NVRAM persistence for 'at28c16' was changed outside Vorlax.");
}

TEST_F(ArcadeSaveNamesTest, ListOrderAndDuplicateMarksComeFromTheMetadata)
{
  WriteSave("a.sav", MakeMetadata("sfex", 7, 700));
  WriteSave("b.sav", MakeMetadata("sfex", 0, 100, "older"));
  WriteSave("c.sav", MakeMetadata("sfex", 2, 200));
  // The upper-case serial still counts as the same set, so this save is listed with the rest.
  WriteSave("d.sav", MakeMetadata("SFEX", 0, 900, "newer"));
  WriteSave("e.sav", MakeMetadata("sfex", -1, 50));
  WriteSave("f.sav", MakeMetadata("sfex", 4, 10));
  WriteSave("g.sav", MakeMetadata("sfex", 4, 20));
  WriteSave("h.sav", MakeMetadata("sfex", 0, 900, "twin"));
  WriteSave("i.sav", MakeMetadata("other", 2, 1));

  std::vector<std::tuple<std::string, s32, bool>> listed;
  // Nine files were written and eight are listed, as i.sav belongs to the other set.
  for (const ArcadeSaveState::SaveEntry& entry : ArcadeSaveState::GetSaveList("sfex"))
  {
    listed.emplace_back(std::string(Path::GetFileName(entry.path)), entry.metadata.slot, entry.duplicate);
    EXPECT_GT(entry.modification_time, 0);
  }
  ASSERT_EQ(listed.size(), 8u);
  using Row = std::tuple<std::string, s32, bool>;
  // The resume save comes first and then the slots in rising order. Slot 4 has two saves: the
  // newer, of time 20, stands before the one of time 10, and both are marked as duplicates.
  EXPECT_EQ(std::vector<Row>(listed.begin(), listed.begin() + 5),
            (std::vector<Row>{{"e.sav", -1, false}, {"c.sav", 2, false}, {"g.sav", 4, true}, {"f.sav", 4, true},
                              {"a.sav", 7, false}}));
  // Named saves of equal time have no defined order; the older one comes last.
  EXPECT_EQ(std::get<0>(listed[7]), "b.sav");
  // Rows 5 and 6 are d.sav and h.sav in either order. Named saves all share slot 0 without being
  // duplicates of each other.
  EXPECT_FALSE(std::get<2>(listed[5]) || std::get<2>(listed[6]));
}

TEST_F(ArcadeSaveNamesTest, RewritingKeepsTheFileAndChecksTheNewSlot)
{
  const std::string path = WriteSave("Game.slot03.sav", MakeMetadata("sfex", 3, 300));
  WriteSave("Game.slot05.sav", MakeMetadata("sfex", 5, 500));
  const std::string before = FileSystem::ReadFileToString(path.c_str(), nullptr).value();

  Error error;
  // Slot 5 belongs to another file of the same set, so the rewrite is refused and the file must
  // keep its bytes.
  EXPECT_FALSE(ArcadeSaveState::RewriteSave(path, 5, "", &error));
  EXPECT_EQ(error.GetDescription(), "slot 5 is already used by 'Game.slot05.sav'.");
  EXPECT_EQ(FileSystem::ReadFileToString(path.c_str(), nullptr).value(), before);

  TestSupport::LogRecorder log;
  // Slot 0 takes the name given here, but the file stays at its path: "slot03" in the file name no
  // longer tells the slot, and the metadata does.
  ASSERT_TRUE(ArcadeSaveState::RewriteSave(path, 0, "kept", &error)) << error.GetDescription();
  EXPECT_TRUE(log.Contains("Rewrote arcade save 'Game.slot03.sav' as named save."));
  Metadata md;
  ASSERT_TRUE(ArcadeSaveState::ReadMetadataFromFile(path.c_str(), &md, nullptr));
  EXPECT_EQ(md.slot, 0);
  EXPECT_EQ(md.name, "kept");
  EXPECT_EQ(md.timestamp, 300);
  // The rewritten save gets an id of its own although it keeps its timestamp.
  EXPECT_NE(md.save_id, MakeMetadata("sfex", 3, 300).save_id);

  // The state data moves with the longer block and is unchanged.
  SaveStateBuffer buffer;
  std::FILE* fp = FileSystem::OpenCFile(path.c_str(), "rb", nullptr);
  ASSERT_NE(fp, nullptr);
  // An EXPECT and not an ASSERT, so that the file is closed even when reading fails.
  EXPECT_TRUE(System::ReadSaveStateFileHeader(&buffer, fp, &error, true, true, true)) << error.GetDescription();
  std::fclose(fp);
  // The helper's state is 16 bytes of 0x11. Reading from the old place, before the block grew by
  // the name "kept", would give other bytes.
  ASSERT_EQ(buffer.state_size, 16u);
  EXPECT_EQ(std::vector<u8>(buffer.state_data.data(), buffer.state_data.data() + 16), std::vector<u8>(16, 0x11));

  // Into slot 3 again: its own file is no conflict.
  EXPECT_TRUE(ArcadeSaveState::RewriteSave(path, 3, "", &error)) << error.GetDescription();

}

} // namespace
