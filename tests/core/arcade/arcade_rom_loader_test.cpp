/*
 * Writes small zip and 7z sets into a temporary folder and checks how the loader picks a member,
 * verifies its data and words its errors. MakeROM turns test data into the database entry that
 * describes it, and a test then leaves out or alters single hashes to steer the loader into one
 * branch. The later tests damage 7z images by hand, relying on the fixed layout of the 32-byte
 * signature header, and resolve a child game together with its parent. Decoded archives are cached
 * between calls, so the fixture clears that cache after each test.
 */
#include "archive_writer.h"
#include "arcade_test_util.h"

#include "core/arcade/arcade_rom_loader.h"

#include "common/error.h"
#include "common/sha1_digest.h"

#include "support/log_recorder.h"

#include <gtest/gtest.h>
#include <zlib.h>

using namespace ArcadeROMLoader;
using ArcadeDatabase::ROMEntry;
using ArcadeTest::Bytes;
using ArcadeTest::Member;

namespace {

// The hex text form, as the database stores it and the error messages print it.
std::string Sha1Of(const std::vector<u8>& data)
{
  return SHA1Digest::DigestToString(SHA1Digest::GetDigestOfSpan(data));
}

// The same CRC-32 that zip and 7z store for a member, so the result can be compared with archive
// listings directly.
u32 CrcOf(const std::vector<u8>& data)
{
  return static_cast<u32>(crc32_z(0, data.data(), data.size()));
}

// Describes `data` as a database entry. Leaving out the CRC makes the loader match by name, and
// leaving out both hashes keeps just name and size, so a case can pass unrelated bytes of the
// right length as `data`.
ROMEntry MakeROM(std::string name, const std::vector<u8>& data, bool with_crc = true, bool with_sha1 = true)
{
  ROMEntry rom;
  rom.name = std::move(name);
  rom.size = static_cast<u32>(data.size());
  rom.hasCrc32 = with_crc;
  rom.crc32 = with_crc ? CrcOf(data) : 0;
  rom.sha1 = with_sha1 ? Sha1Of(data) : std::string();
  return rom;
}

class ROMLoaderTest : public testing::Test
{
protected:
  void SetUp() override
  {
    // Lowered to Verbose so that the messages the tests look for are not filtered out; the
    // previous level comes back in TearDown.
    m_saved_level = Log::GetLogLevel();
    Log::SetLogLevel(LOGLEVEL::Verbose);
  }
  void TearDown() override
  {
    // TearDown runs before the fixture's members are destroyed, so the cache lets go of the
    // archives while their folder still exists.
    ClearArchiveCache();
    Log::SetLogLevel(m_saved_level);
  }

  TestSupport::TempDir m_dir;
  LOGLEVEL m_saved_level;
};

// Changes every byte of the archive's header, with its CRCs mended so that the parse itself
// meets the change; none may crash or read out of bounds.
void MutateHeader(const std::vector<u8>& image)
{
  // The parse of the undamaged image comes first: it proves that the three members written by the
  // caller are understood, including the empty one, before any byte is changed.
  std::vector<ArchiveMemberInfo> members;
  ASSERT_EQ(SevenZipArchive::ParseForTest(image, &members), 0);
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(members[1].name, "dir/b.bin");
  EXPECT_EQ(members[2].size, 0u);
  u64 next_offset = 0, next_size = 0;
  // Bytes 12 to 19 of the signature header hold the offset of the real header and bytes 20 to 27
  // its size, both little-endian. The offset counts from the end of the 32-byte signature header.
  for (int i = 0; i < 8; i++)
  {
    next_offset |= u64(image[12 + i]) << (8 * i);
    next_size |= u64(image[20 + i]) << (8 * i);
  }
  const size_t header = 32 + static_cast<size_t>(next_offset);
  for (size_t pos = header; pos < header + next_size; pos++)
  {
    // Zero, all ones, and the values on either side of the top bit, which 7z uses to mark longer
    // numbers.
    for (u8 value : {u8(0x00), u8(0xFF), u8(0x7F), u8(0x81)})
    {
      std::vector<u8> damaged = image;
      damaged[pos] = value;
      // The order matters: the header CRC is stored at 28 to 31, inside the 20 bytes from 12 that
      // the start CRC at 8 covers. Mending them the other way round would leave the start CRC
      // stale, and the parse would stop before it met the changed byte.
      const u32 header_crc = static_cast<u32>(crc32_z(0, damaged.data() + header, next_size));
      for (int i = 0; i < 4; i++)
        damaged[28 + i] = static_cast<u8>(header_crc >> (8 * i));
      const u32 start_crc = static_cast<u32>(crc32_z(0, damaged.data() + 12, 20));
      for (int i = 0; i < 4; i++)
        damaged[8 + i] = static_cast<u8>(start_crc >> (8 * i));
      // The result is ignored because some changes still give a valid header; the call just has to
      // return.
      SevenZipArchive::ParseForTest(damaged, &members);
    }
  }
}

} // namespace

TEST_F(ROMLoaderTest, ZipMemberMatchingAndVerification)
{
  const std::vector<u8> a = Bytes(64, 1);
  const std::vector<u8> b = Bytes(32, 2);
  const std::string path = m_dir.File("set.zip");
  // 33 bytes, one more than the 32 that the "long.bin" entry asks for.
  std::vector<u8> longer = b;
  longer.push_back(0);
  // "badcrc.bin" is stored with a CRC that differs from its data in one bit, and the last member
  // has a name of 600 characters.
  ASSERT_TRUE(ArcadeTest::WriteZip(path, {{"renamed.bin", a},
                                          {"roms/AB01.BIN", b},
                                          {"long.bin", longer},
                                          {"badcrc.bin", b, CrcOf(b) ^ 1},
                                          {std::string(600, 'x'), b}}));
  struct Case
  {
    const char* label;
    ROMEntry rom;
    ROMReadResult result;
    const char* error;
    const char* member; // logged member name when loaded
  };
  // Without a CRC the member is chosen by name, so the load gets as far as the SHA-1 comparison
  // and fails there instead of finding nothing.
  ROMEntry wrong_sha1 = MakeROM("ab01.bin", b, false, false);
  wrong_sha1.sha1 = std::string(40, 'a');
  ROMEntry contradicted = MakeROM("ab01.bin", b);
  // Name and size still fit "roms/AB01.BIN", but the CRC differs from the one in the archive,
  // which must rule the member out. The SHA-1 is cleared so that it plays no part.
  contradicted.crc32 ^= 0x100;
  contradicted.sha1.clear();
  // NotFound means that no member qualified, while Failed means that one was chosen and its data
  // was then refused. In the rows without hashes the Bytes() argument supplies just the size. The
  // last row asks for 511 characters where the archive has 600, so a comparison that cut the name
  // at 511 would wrongly match.
  const Case cases[] = {
    {"taken by CRC under another name", MakeROM("a.bin", a), ROMReadResult::Loaded, nullptr, "renamed.bin"},
    {"name after the folder, any case", MakeROM("ab01.bin", b, false), ROMReadResult::Loaded, nullptr, "roms/AB01.BIN"},
    {"stored CRC contradicts the database", contradicted, ROMReadResult::NotFound, nullptr, nullptr},
    {"one byte too long", MakeROM("long.bin", Bytes(32, 9), false, false), ROMReadResult::NotFound, nullptr, nullptr},
    {"SHA-1 differs", wrong_sha1, ROMReadResult::Failed, nullptr, nullptr},
    {"data does not match its stored CRC", MakeROM("badcrc.bin", Bytes(32, 5), false, false), ROMReadResult::Failed,
     nullptr, nullptr},
    {"long name compared whole", MakeROM(std::string(511, 'x'), Bytes(32, 7), false, false), ROMReadResult::NotFound,
     nullptr, nullptr},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.label);
    TestSupport::LogRecorder log;
    std::vector<u8> data;
    Error error;
    EXPECT_EQ(ReadROMFromArchive(path, c.rom, data, &error), c.result);
    if (c.member)
    {
      // The message names the member really taken, which tells a match by CRC from a match by
      // name.
      EXPECT_TRUE(
        log.Contains(fmt::format("Loaded arcade ROM '{}' from '{}' member='{}'.", c.rom.name, path, c.member)));
    }
  }

  Error error;
  std::vector<u8> data;
  EXPECT_EQ(ReadROMFromArchive(path, wrong_sha1, data, &error), ROMReadResult::Failed);
  EXPECT_EQ(error.GetDescription(),
            fmt::format("Arcade ROM 'ab01.bin' has SHA-1 {}, expected {}.", Sha1Of(b), wrong_sha1.sha1));
  EXPECT_EQ(ReadROMFromArchive(path, MakeROM("badcrc.bin", Bytes(32, 5), false, false), data, &error),
            ROMReadResult::Failed);
  EXPECT_EQ(error.GetDescription(), fmt::format("CRC validation failed for arcade ROM 'badcrc.bin' in '{}'.", path));
  ROMEntry crc_mismatch = MakeROM("ab01.bin", b, false, false);
  // With neither hash in the entry there is nothing to contradict the data, so it passes.
  EXPECT_TRUE(VerifyROMHashes(crc_mismatch, b, &error));
  crc_mismatch.hasCrc32 = true;
  // The leading zeros check that the message pads the number to eight digits.
  crc_mismatch.crc32 = 0x0000abcd;
  EXPECT_FALSE(VerifyROMHashes(crc_mismatch, b, &error));
  EXPECT_EQ(error.GetDescription(),
            fmt::format("Arcade ROM 'ab01.bin' has CRC32 {:08x}, expected 0000abcd.", CrcOf(b)));
}

TEST_F(ROMLoaderTest, ArchiveListFallsThroughAndNamesEveryPath)
{
  const std::vector<u8> good = Bytes(48, 3);
  // Same length and name as the good data, with just the first byte changed.
  std::vector<u8> bad = good;
  bad[0] ^= 0xFF;
  const std::string first = m_dir.File("first.zip");
  const std::string second = m_dir.File("second.7z");
  ASSERT_TRUE(ArcadeTest::WriteZip(first, {{"rom.bin", bad}}));
  ASSERT_TRUE(ArcadeTest::Write7z(second, {{"rom.bin", good}}));
  std::vector<u8> data;
  Error error;
  const std::vector<std::string> both = {first, second};
  // The entry has no CRC, so the first archive's member is chosen by name and fails its SHA-1.
  // That failure must not end the search, and the second archive then supplies the good data.
  EXPECT_TRUE(LoadROMFromArchives(both, MakeROM("rom.bin", good, false), data, &error));
  EXPECT_EQ(data, good);

  const ROMEntry missing = MakeROM("x.bin", Bytes(8, 4));
  EXPECT_FALSE(LoadROMFromArchives(both, missing, data, &error));
  EXPECT_EQ(error.GetDescription(),
            fmt::format("Required arcade ROM 'x.bin' was not found in:\n  {}\n  {}", first, second));
  // With no archives to list, the message ends right after its heading line.
  EXPECT_FALSE(LoadROMFromArchives({}, missing, data, &error));
  EXPECT_EQ(error.GetDescription(), "Required arcade ROM 'x.bin' was not found in:\n");
  EXPECT_FALSE(LoadRequiredROM(first, missing, data, &error));
  EXPECT_EQ(error.GetDescription(),
            fmt::format("Arcade ROM archive '{}' does not contain required ROM 'x.bin'.", first));
  EXPECT_FALSE(LoadRequiredROM(m_dir.File("absent.zip"), missing, data, &error));
  EXPECT_TRUE(error.GetDescription().starts_with(
    fmt::format("Failed to open arcade ROM archive '{}': ", m_dir.File("absent.zip"))))
    << error.GetDescription();

  // An archive cut short (a download that stopped) is named as damaged.
  const std::string cut = m_dir.File("cut.zip");
  const std::string whole = FileSystem::ReadFileToString(first.c_str(), nullptr).value_or("");
  ASSERT_GT(whole.size(), 64u);
  // A zip keeps its central directory at the end, so the first half alone cannot be opened as an
  // archive.
  ASSERT_TRUE(FileSystem::WriteStringToFile(cut.c_str(), whole.substr(0, whole.size() / 2), nullptr));
  EXPECT_FALSE(LoadRequiredROM(cut, missing, data, &error));
  EXPECT_EQ(error.GetDescription(),
            fmt::format("Arcade ROM archive '{}' is damaged: it is not a readable zip archive.", cut));
}

TEST_F(ROMLoaderTest, SolidBlockDecodedOncePerPreparation)
{
  const std::vector<u8> a = Bytes(4096, 1);
  const std::vector<u8> b = Bytes(8192, 2);
  // The capitals in the extension check that the choice of the 7z reader ignores case.
  const std::string path = m_dir.File("solid.7Z");
  ASSERT_TRUE(ArcadeTest::Write7z(path, {{"dir/a.bin", a}, {"b.bin", b}}));
  std::vector<u8> data;
  Error error;
  // The counter runs on for the whole process, so the test compares differences from here.
  const u64 before = SevenZipArchive::GetBlockDecodeCount();
  ASSERT_EQ(ReadROMFromArchive(path, MakeROM("b.bin", b), data, &error), ROMReadResult::Loaded)
    << error.GetDescription();
  EXPECT_EQ(data, b);
  // Both members lie in one solid block. The second read finds its data by CRC under another name
  // and is served from the block decoded for the first, so the count rises by one for the two
  // reads.
  ASSERT_EQ(ReadROMFromArchive(path, MakeROM("renamed.bin", a), data, &error), ROMReadResult::Loaded);
  EXPECT_EQ(data, a);
  EXPECT_EQ(SevenZipArchive::GetBlockDecodeCount(), before + 1);
  ClearArchiveCache();
  // After the cache is cleared the block has to be decoded again, which brings the count to two
  // above the start.
  ASSERT_EQ(ReadROMFromArchive(path, MakeROM("a.bin", a), data, &error), ROMReadResult::Loaded);
  EXPECT_EQ(SevenZipArchive::GetBlockDecodeCount(), before + 2);

  // Only the last extension decides: this one is opened as a zip.
  const std::string renamed = m_dir.File("solid.7z.bak");
  // The copy is still a 7z archive inside, so opening it as a zip fails with the zip message.
  ASSERT_TRUE(FileSystem::CopyFilePath(path.c_str(), renamed.c_str(), true));
  EXPECT_EQ(ReadROMFromArchive(renamed, MakeROM("a.bin", a), data, &error), ROMReadResult::Failed);
  EXPECT_EQ(error.GetDescription(),
            fmt::format("Arcade ROM archive '{}' is damaged: it is not a readable zip archive.", renamed));
}

TEST_F(ROMLoaderTest, SevenZipListingDecodesNothing)
{
  const std::vector<u8> a = Bytes(4096, 1);
  const std::string path = m_dir.File("garbage.7z");
  ASSERT_TRUE(ArcadeTest::Write7z(path, {{"a.bin", a}}));
  // Overwrite the packed data that follows the signature header.
  std::optional<HeapByteArray> image = FileSystem::ReadBinaryFile(path.c_str(), nullptr);
  ASSERT_TRUE(image.has_value());
  // The header lies at the end of the file and stays intact; just the first 256 bytes of packed
  // data are replaced.
  for (size_t i = 32; i < 32 + 256; i++)
    (*image)[i] = static_cast<u8>(i * 7);
  ASSERT_TRUE(FileSystem::WriteBinaryFile(path.c_str(), image->data(), image->size(), nullptr));

  SevenZipArchive archive;
  Error error;
  // Opening and listing succeed because name, size and CRC come from the header. The damage shows
  // when ReadROMFromArchive below decodes the block.
  ASSERT_TRUE(archive.Open(path, &error)) << error.GetDescription();
  ASSERT_EQ(archive.GetMemberCount(), 1u);
  const ArchiveMemberInfo info = archive.GetMemberInfo(0);
  EXPECT_EQ(info.name, "a.bin");
  EXPECT_EQ(info.size, a.size());
  EXPECT_TRUE(info.has_crc32);
  EXPECT_EQ(info.crc32, CrcOf(a));

  std::vector<u8> data;
  EXPECT_EQ(ReadROMFromArchive(path, MakeROM("a.bin", a), data, &error), ROMReadResult::Failed);
  EXPECT_TRUE(error.GetDescription().starts_with(fmt::format(
    "Failed to decompress arcade ROM 'a.bin' from '{}': Failed to extract 7z arcade ROM member (7z error ", path)))
    << error.GetDescription();
}

TEST_F(ROMLoaderTest, DamagedSevenZipHeadersAreRefused)
{
  // Compressed and plain headers: every byte of either is changed below.
  for (const char* compression : {"lzma1", "store"})
  {
    SCOPED_TRACE(compression);
    const std::string path = m_dir.File(fmt::format("{}.7z", compression));
    // The three members are the ones MutateHeader checks for. With "lzma1" the changed bytes are
    // those of the small header that describes the compressed one; with "store" they are the
    // member records themselves.
    ASSERT_TRUE(
      ArcadeTest::Write7z(path, {{"a.bin", Bytes(300, 1)}, {"dir/b.bin", Bytes(200, 2)}, {"e.bin", {}}}, compression));
    std::optional<HeapByteArray> file = FileSystem::ReadBinaryFile(path.c_str(), nullptr);
    ASSERT_TRUE(file.has_value());
    MutateHeader(std::vector<u8>(file->data(), file->data() + file->size()));
  }
}

TEST_F(ROMLoaderTest, TruncatedSevenZipIsRefusedWithItsMessage)
{
  const std::string path = m_dir.File("set.7z");
  ASSERT_TRUE(ArcadeTest::Write7z(path, {{"a.bin", Bytes(300, 1)}}));
  std::optional<HeapByteArray> file = FileSystem::ReadBinaryFile(path.c_str(), nullptr);
  ASSERT_TRUE(file.has_value());
  const std::vector<u8> image(file->data(), file->data() + file->size());

  // The header is the last thing in the file, so dropping one byte cuts into it.
  std::vector<u8> truncated(image.begin(), image.end() - 1);
  EXPECT_NE(SevenZipArchive::ParseForTest(truncated, nullptr), 0);
  SevenZipArchive archive;
  Error error;
  const std::string short_path = m_dir.File("short.7z");
  ASSERT_TRUE(FileSystem::WriteBinaryFile(short_path.c_str(), truncated.data(), truncated.size(), nullptr));
  EXPECT_FALSE(archive.Open(short_path, &error));
  EXPECT_TRUE(error.GetDescription().starts_with(
    fmt::format("Failed to open 7z arcade ROM archive '{}' (7z error ", short_path)));
}

TEST_F(ROMLoaderTest, GameSetsByRoleAndResolution)
{
  ArcadeTest::DatabaseFixture db;
  const std::vector<u8> parent_rom = Bytes(64, 1);
  const std::vector<u8> child_rom = Bytes(64, 2);
  const std::vector<u8> bios_rom = Bytes(32, 3);
  const std::vector<u8> optional_rom = Bytes(16, 4);
  // One ROM record in flow style, with size and both hashes computed from the data so that the
  // records match the archives written below.
  const auto rom_yaml = [](const char* role, const char* name, const std::vector<u8>& data, bool required) {
    return fmt::format("{{role: {}, name: {}, size: {}, crc32: {:08x}, sha1: {}, required: {}}}", role, name,
                       data.size(), CrcOf(data), Sha1Of(data), required);
  };
  // "kid" has no program ROM of its own and names "par" as its parent. Its BIOS ROM is also listed
  // under the system's own firmware, and its "extra" ROM is not required.
  const std::string text = ArcadeTest::MakeDocument(
    "  par: {" + ArcadeTest::GameFields("zn") + ", roms: [" + rom_yaml("program", "p.bin", parent_rom, true) + "]}\n" +
      "  kid: {parent: par, " + ArcadeTest::GameFields("zn") + ", roms: [" +
      rom_yaml("sound", "k.bin", child_rom, true) + ", " + rom_yaml("extra", "o.bin", optional_rom, false) + ", " +
      rom_yaml("bios", "bios.bin", bios_rom, true) + "]}\n",
    fmt::format("  zn: {{name: ZN, manufacturer: Sony, hardwareFamily: zn, machineHandler: capcom_zn1, maxPlayers: 2, "
                "biosProfile: znbios, bios: {{archive: znbios.zip, roms: [{{name: bios.bin, size: 32, crc32: {:08x}, "
                "sha1: {}}}]}}}}\n",
                CrcOf(bios_rom), Sha1Of(bios_rom)));
  ASSERT_TRUE(db.Load(text));
  const ArcadeDatabase::GameEntry* kid = ArcadeDatabase::GetGame("kid");
  ASSERT_NE(kid, nullptr);

  const std::string kid_zip = m_dir.File("kid.zip");
  ASSERT_TRUE(ArcadeTest::WriteZip(kid_zip, {{"k.bin", child_rom}}));
  // The parent is a 7z beside the child's zip, so the search for parent sets has to try both
  // extensions.
  ASSERT_TRUE(ArcadeTest::Write7z(m_dir.File("par.7z"), {{"p.bin", parent_rom}}));

  std::vector<u8> data;
  Error error;
  // The role is matched without regard to case. "kid" lacks it, so the ROM comes from the parent's
  // archive, found from the path of the child's.
  EXPECT_TRUE(LoadROMByRole(kid_zip, *kid, "PROGRAM", data, &error)) << error.GetDescription();
  EXPECT_EQ(data, parent_rom);
  EXPECT_FALSE(LoadROMByRole(kid_zip, *kid, "gfx", data, &error));
  EXPECT_EQ(error.GetDescription(), "Arcade game 'kid' and its parents are missing required ROM role 'gfx'.");
  EXPECT_TRUE(LoadROMForGame(kid_zip, *kid, kid->roms[0], data, &error));

  // The optional ROM is missing and the BIOS ROM is the system firmware's: the set resolves.
  EXPECT_TRUE(ResolveGameROMSet(kid_zip, *kid, true));
  FileSystem::DeleteFile(kid_zip.c_str(), nullptr);
  // The right data under another name, beside an unrelated member.
  ASSERT_TRUE(ArcadeTest::WriteZip(kid_zip, {{"other.bin", child_rom}, {"x.bin", Bytes(3, 3)}}));
  EXPECT_TRUE(ResolveGameROMSet(kid_zip, *kid, true)); // taken by CRC
  ASSERT_TRUE(ArcadeTest::WriteZip(kid_zip, {{"x.bin", Bytes(3, 3)}}));
  TestSupport::LogRecorder log;
  // Now no archive holds "k.bin" by name or CRC, and because it is required the set no longer
  // resolves.
  EXPECT_FALSE(ResolveGameROMSet(kid_zip, *kid, true));
  EXPECT_TRUE(log.Contains("Required arcade ROM 'k.bin' is unavailable while resolving game 'kid'."));
  // With the parent gone as well, the unreadable file is the last candidate, which brings out both
  // the message about skipping it and the one about having none left.
  FileSystem::WriteStringToFile(kid_zip.c_str(), "not a zip", nullptr);
  FileSystem::DeleteFile(m_dir.File("par.7z").c_str(), nullptr);
  EXPECT_FALSE(ResolveGameROMSet(kid_zip, *kid, true));
  EXPECT_TRUE(
    log.Contains(fmt::format("Skipping unreadable arcade ROM archive '{}' while resolving game 'kid'.", kid_zip)));
  EXPECT_TRUE(log.Contains("No readable arcade ROM archives are available while resolving game 'kid'."));
}
