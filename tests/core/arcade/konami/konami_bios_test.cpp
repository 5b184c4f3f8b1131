/*
 * Builds zip and 7z archives of filler bytes in temporary folders and checks what the Konami GV
 * and GQ BIOS loaders make of them. Successful loads use ROM entries computed from the same
 * filler, so no real BIOS is needed, and failures are told apart by their exact error text. Loads
 * share an archive cache, which is cleared after each test and between the cases that build their
 * own folders.
 */
#include "core/arcade/archive_writer.h"

#include "core/arcade/arcade_rom_loader.h"
#include "core/arcade/konami/konami_bios.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/md5_digest.h"
#include "common/sha1_digest.h"

#include "support/child_process.h"
#include "support/log_recorder.h"
#include "support/temp_dir.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>

using ArcadeDatabase::ROMEntry;
using ArcadeTest::Bytes;

namespace {

constexpr u32 GV_BIOS_CRC32 = 0xAD498D2D;

// Size, CRC-32 and SHA-1 are computed from the data, so the entry describes exactly these bytes
// and no other filler.
ROMEntry MakeROM(std::string name, const std::vector<u8>& data, std::string role = {})
{
  ROMEntry rom;
  rom.role = std::move(role);
  rom.name = std::move(name);
  rom.size = static_cast<u32>(data.size());
  rom.hasCrc32 = true;
  rom.crc32 = static_cast<u32>(crc32_z(0, data.data(), data.size()));
  rom.sha1 = SHA1Digest::DigestToString(SHA1Digest::GetDigestOfSpan(data));
  return rom;
}

// What the coreutils tool reports for the bytes, as 32 hex digits.
std::string Md5sumOf(const TestSupport::TempDir& dir, const std::vector<u8>& data)
{
  const std::string input = dir.File("md5sum.in");
  const std::string output = dir.File("md5sum.out");
  // EXPECT is used because a fatal assertion cannot stand in a function that returns a value. If
  // the output cannot be read, the empty string returned fails the caller's comparison.
  EXPECT_TRUE(FileSystem::WriteBinaryFile(input.c_str(), data.data(), data.size(), nullptr));
  const pid_t pid = TestSupport::SpawnWithOutput({"/usr/bin/md5sum", input}, output);
  EXPECT_EQ(TestSupport::WaitForExit(pid, 30), 0);
  const std::optional<std::string> text = FileSystem::ReadFileToString(output.c_str(), nullptr);
  return text.has_value() ? text->substr(0, 32) : std::string();
}

// A loaded Konami image: the data as read, its MD5 (also as md5sum reports it), no known row.
void ExpectImage(const std::optional<BIOS::Image>& image, const std::vector<u8>& data)
{
  // Leaves this helper before an empty image is dereferenced; the calling test carries on.
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->data, data);
  EXPECT_EQ(image->hash, MD5Digest::HashBytes(data));
  TestSupport::TempDir scratch;
  EXPECT_EQ(BIOS::HashToString(image->hash).view(), Md5sumOf(scratch, data));
  EXPECT_EQ(image->info, nullptr);
}

class KonamiBIOSTest : public testing::Test
{
protected:
  void TearDown() override { ArcadeROMLoader::ClearArchiveCache(); }

  TestSupport::TempDir m_dir;
};

} // namespace

TEST_F(KonamiBIOSTest, GVBIOSArchiveChoiceAndFailures)
{
  // Stored with the real member's CRC over other bytes: taken as the member, refused when read.
  const std::vector<u8> impostor = Bytes(BIOS::BIOS_SIZE, 3);
  const ArcadeTest::Member bad_crc_member{"999a01.7e", impostor, GV_BIOS_CRC32};
  const ArcadeTest::Member other_member{"other.bin", Bytes(64, 4)};

  struct Case
  {
    const char* label;
    std::function<bool(const TestSupport::TempDir&)> make;
    std::string error; // "{0}" is the folder
  };
  // The error shows where a member is rejected. Stored with its true CRC, the wrong filler does
  // not match the listing and counts as absent; stored under the expected CRC, it is picked and
  // then fails when its bytes are checked.
  const Case cases[] = {
    {"empty folder", [](const auto&) { return true; },
     "Konami GV BIOS archive 'konamigv.zip' or 'konamigv.7z' was not found in '{0}'."},
    {"names that only contain the archive names",
     [&](const auto& dir) {
       // The whole archive name must match: a suffix or prefix hides the file, even with a member
       // inside that would otherwise be picked.
       return ArcadeTest::WriteZip(dir.File("konamigv.zip.old"), {bad_crc_member}) &&
              ArcadeTest::Write7z(dir.File("xkonamigv.7z"), {bad_crc_member});
     },
     "Konami GV BIOS archive 'konamigv.zip' or 'konamigv.7z' was not found in '{0}'."},
    {"7z without the member",
     [&](const auto& dir) { return ArcadeTest::Write7z(dir.File("konamigv.7z"), {other_member}); },
     "Arcade ROM archive '{0}/konamigv.7z' does not contain required ROM '999a01.7e'."},
    {"7z member of the right name and size but other bytes",
     [&](const auto& dir) { return ArcadeTest::Write7z(dir.File("konamigv.7z"), {{"999a01.7e", impostor}}); },
     "Arcade ROM archive '{0}/konamigv.7z' does not contain required ROM '999a01.7e'."},
    {"zip member failing its CRC, name case ignored",
     [&](const auto& dir) { return ArcadeTest::WriteZip(dir.File("KonamiGV.ZIP"), {bad_crc_member}); },
     "CRC validation failed for arcade ROM '999a01.7e' in '{0}/KonamiGV.ZIP'."},
    {"zip read before a 7z beside it",
     [&](const auto& dir) {
       // The 7z lacks the member, so reading it first would report a missing ROM; the CRC error
       // shows that the zip was chosen.
       return ArcadeTest::Write7z(dir.File("konamigv.7z"), {other_member}) &&
              ArcadeTest::WriteZip(dir.File("konamigv.zip"), {bad_crc_member});
     },
     "CRC validation failed for arcade ROM '999a01.7e' in '{0}/konamigv.zip'."},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.label);
    const TestSupport::TempDir folder;
    ASSERT_TRUE(c.make(folder));
    Error error;
    EXPECT_FALSE(BIOS::LoadKonamiGVBIOS(folder.Path(), &error).has_value());
    // The pattern comes from the table and is not a compile-time constant, so it has to pass
    // through fmt::runtime.
    EXPECT_EQ(error.GetDescription(), fmt::format(fmt::runtime(c.error), folder.Path()));
    ArcadeROMLoader::ClearArchiveCache();
  }
}

TEST_F(KonamiBIOSTest, GVBIOSLoadsItsMemberFromTheZipBeforeThe7z)
{
  // Different filler tells the archives apart: an image of 7s can only come from the zip.
  const std::vector<u8> zip_data = Bytes(BIOS::BIOS_SIZE, 7);
  const std::vector<u8> seven_zip_data = Bytes(BIOS::BIOS_SIZE, 8);
  ASSERT_TRUE(ArcadeTest::WriteZip(m_dir.File("konamigv.zip"), {{"999a01.7e", zip_data}}));
  ASSERT_TRUE(ArcadeTest::Write7z(m_dir.File("konamigv.7z"), {{"999a01.7e", seven_zip_data}}));

  {
    TestSupport::LogRecorder log;
    Error error;
    const std::optional<BIOS::Image> image =
      BIOS::LoadKonamiGVBIOSMember(m_dir.Path(), MakeROM("999a01.7e", zip_data), &error);
    ExpectImage(image, zip_data);
    EXPECT_TRUE(log.Contains(fmt::format("Loaded Konami GV BIOS member '999a01.7e' from '{}'.",
                                         m_dir.File("konamigv.zip"))));
  }

  // Without the zip the 7z is read.
  ASSERT_TRUE(FileSystem::DeleteFile(m_dir.File("konamigv.zip").c_str(), nullptr));
  // The cache is not cleared after the first load, so this also checks that the deleted zip is no
  // longer used. The entry is now computed from the 8s, which the zip never held.
  Error error;
  ExpectImage(BIOS::LoadKonamiGVBIOSMember(m_dir.Path(), MakeROM("999a01.7e", seven_zip_data), &error),
              seven_zip_data);
}

TEST_F(KonamiBIOSTest, GQBIOSIsTheGamesBIOSRoleOfFullSize)
{
  const std::vector<u8> bios = Bytes(BIOS::BIOS_SIZE, 11);
  const std::vector<u8> short_bios = Bytes(1024, 12);
  const std::vector<u8> program = Bytes(256, 13);
  const std::string anchor = m_dir.File("gqset.zip");
  ASSERT_TRUE(ArcadeTest::WriteZip(anchor, {{"bios.bin", bios}, {"short.bin", short_bios}, {"prog.bin", program}}));

  // No parent is set, so the search for the role has only this game's own ROM list to go through.
  ArcadeDatabase::GameEntry game;
  game.id = "gqset";
  game.archive = "gqset.zip";

  struct Case
  {
    const char* label;
    std::vector<ROMEntry> roms;
    std::string error; // empty: loads `bios`
  };
  // The short ROM's entry agrees with its archive member, so what refuses it is the required size
  // of 512 * 1024 = 524288 bytes. In the last case the program comes first in the list, which
  // shows that the role, not the position, selects the BIOS.
  const Case cases[] = {
    {"no ROM of role bios", {MakeROM("prog.bin", program, "program")},
     "Arcade game 'gqset' and its parents are missing required ROM role 'bios'."},
    {"bios of another size", {MakeROM("short.bin", short_bios, "bios")},
     "Konami GQ BIOS for 'gqset' has size 1024, expected 524288 bytes."},
    {"bios of 512 KiB", {MakeROM("prog.bin", program, "program"), MakeROM("bios.bin", bios, "bios")}, ""},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.label);
    game.roms = c.roms;
    TestSupport::LogRecorder log;
    Error error;
    const std::optional<BIOS::Image> image = BIOS::LoadKonamiGQBIOS(anchor, game, &error);
    if (!c.error.empty())
    {
      EXPECT_FALSE(image.has_value());
      EXPECT_EQ(error.GetDescription(), c.error);
      continue;
    }
    ExpectImage(image, bios);
    EXPECT_TRUE(log.Contains(fmt::format("Loaded Konami GQ BIOS for 'gqset' using archive anchor '{}'.", anchor)));
  }
}
