// Damaged sheets, descriptors, patches and playlists: every one gives an error that says why or a
// usable image, never a crash (these run under the address and undefined-behaviour sanitizers).
#include "cd_image_fixtures.h"
#include "disc_image_builders.h"

#include "core/cdrom/cd_image.h"
#include "core/cdrom/cue_parser.h"
#include "core/cdrom/iso_reader.h"

#include "common/error.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <random>

namespace {

// Every truncation, a run of random flips and the all-0x00 / all-0xFF bodies of `good`.
void ForEachDamagedCopy(const std::vector<u8>& good, u32 flips, const std::function<void(const std::vector<u8>&)>& check)
{
  std::mt19937 random(42);
  // Starts at size 0, so the check must accept an empty vector.
  for (size_t size = 0; size < good.size(); size++)
    check(std::vector<u8>(good.begin(), good.begin() + size));
  for (u32 round = 0; round < flips; round++)
  {
    std::vector<u8> bytes = good;
    // Makes one to four writes per round: one in round 0, four in round 3, one again in round 4. A
    // new value can equal the old one, so a round may leave the data unchanged.
    for (u32 i = 0; i <= round % 4; i++)
      bytes[random() % bytes.size()] = static_cast<u8>(random());
    check(bytes);
  }
  check(std::vector<u8>(good.size(), 0x00));
  check(std::vector<u8>(good.size(), 0xFF));
}

// Opens a damaged image: a refusal must say why.
std::unique_ptr<CDImage> OpenOrExplain(const std::string& path, bool allow_patches)
{
  Error error;
  std::unique_ptr<CDImage> image = CDImage::Open(path.c_str(), allow_patches, &error);
  if (!image)
  {
    EXPECT_FALSE(error.GetDescription().empty()) << "refused without a reason";
  }
  return image;
}

TEST(HostileInputTest, CueSheets)
{
  const std::string sheet = "REM x\nFILE \"a b.bin\" BINARY\nTRACK 01 MODE1/2048\nFLAGS DCP\nINDEX 01 00:00:00\n"
                            "TRACK 02 AUDIO\nPREGAP 00:02:00\nINDEX 00 00:03:00\nINDEX 01 00:04:00\n";
  TestSupport::TempDir dir;
  CDTest::WriteFile(dir.File("a b.bin"), CDTest::TaggedSectors(0, 400, 2048));
  ForEachDamagedCopy(std::vector<u8>(sheet.begin(), sheet.end()), 500, [&](const std::vector<u8>& bytes) {
    // fmemopen may refuse a zero-length buffer, so an empty sheet is parsed from an empty
    // temporary file.
    std::FILE* fp = bytes.empty() ? std::tmpfile() : fmemopen(const_cast<u8*>(bytes.data()), bytes.size(), "rb");
    CueParser::File parser;
    Error error;
    if (!parser.Parse(fp, &error))
    {
      EXPECT_EQ(error.GetDescription().rfind("Cue parse error at line ", 0), 0u) << error.GetDescription();
    }
    std::fclose(fp);

    CDTest::WriteFile(dir.File("disc.cue"), bytes);
    std::unique_ptr<CDImage> image = OpenOrExplain(dir.File("disc.cue"), false);
    if (image)
      CDTest::ReadEverySector(image.get());
  });
}

TEST(HostileInputTest, MdsDescriptors)
{
  TestSupport::TempDir dir;
  CDTest::WriteFile(dir.File("disc.mdf"), CDTest::TaggedSectors(0, 300, 2352));
  // Two tracks: data at 00:02:00 with a 150-sector pregap, audio at 00:04:00 with a stored one.
  std::vector<u8> mds(88 + 24 + 160 + 16, 0);
  std::memcpy(mds.data(), "MEDIA DESCRIPTOR", 16);
  const auto put32 = [&mds](size_t at, u32 v) {
    for (u32 i = 0; i < 4; i++)
      mds[at + i] = static_cast<u8>(v >> (8 * i));
  };
  // The header points at the session block, which holds the track count at its byte 14 and the
  // offset of the track blocks at its byte 20.
  put32(80, 88);
  mds[88 + 14] = 2;
  put32(88 + 20, 112);
  for (u32 t = 0; t < 2; t++)
  {
    const size_t block = 112 + 80 * t;
    mds[block + 0] = t ? 0xA9 : 0xAA;
    mds[block + 4] = static_cast<u8>(t + 1);
    mds[block + 9] = 0;
    mds[block + 10] = t ? 0x04 : 0x02;
    put32(block + 12, static_cast<u32>(272 + 8 * t));
    put32(block + 40, t ? 100 * 2352 : 0);
    // Track 1 covers LBAs 150-249. The stored pregap of 50 covers 250-299, so track 2 starts at
    // 300, which is the 00:04:00 written above.
    put32(272 + 8 * t, t ? 50 : 150);
    put32(272 + 8 * t + 4, 100);
  }
  ForEachDamagedCopy(mds, 1000, [&](const std::vector<u8>& bytes) {
    CDTest::WriteFile(dir.File("disc.mds"), bytes);
    std::unique_ptr<CDImage> image = OpenOrExplain(dir.File("disc.mds"), false);
    if (image)
      CDTest::ReadEverySector(image.get());
  });
}

TEST(HostileInputTest, PpfPatchesAndPlaylists)
{
  TestSupport::TempDir dir;
  CDTest::WriteFile(dir.File("game.bin"), CDTest::TaggedSectors(0, 40, 2352));
  std::vector<u8> patch = {'P', 'P', 'F', '3'};
  // Pads the header to 60 bytes. Each record after it is an eight-byte little-endian offset, a
  // length byte and that many data bytes. The second record, at 3000, lands in sector 1 at byte
  // 3000 - 2352 = 648.
  patch.resize(60, 0);
  for (u32 r = 0; r < 4; r++)
  {
    const u64 offset = r * 3000;
    for (u32 i = 0; i < 8; i++)
      patch.push_back(static_cast<u8>(offset >> (8 * i)));
    patch.push_back(3);
    patch.insert(patch.end(), {1, 2, 3});
  }
  ForEachDamagedCopy(patch, 500, [&](const std::vector<u8>& bytes) {
    // The open names only game.bin. The patch lies beside it under the same base name and comes
    // into play because allow_patches is true.
    CDTest::WriteFile(dir.File("game.ppf"), bytes);
    std::unique_ptr<CDImage> image = OpenOrExplain(dir.File("game.bin"), true);
    if (image)
      CDTest::ReadEverySector(image.get());
  });

  // The lines mix a comment ending in CRLF, a plain name, a padded name with a leading backslash,
  // a path that does not exist, and game.ppf, which the loop above left as all 0xFF bytes.
  const std::string playlist = "# list\r\ngame.bin\n  \\game.bin  \n/nowhere/x.cue\ngame.ppf\n";
  ForEachDamagedCopy(std::vector<u8>(playlist.begin(), playlist.end()), 300, [&](const std::vector<u8>& bytes) {
    CDTest::WriteFile(dir.File("list.m3u"), bytes);
    // A playlist left with comments and blank lines only fails without a message.
    const std::string text(bytes.begin(), bytes.end());
    // True for truncations of up to 8 bytes, such as "# lis". For longer text substr returns just
    // the 8-byte comment line, which cannot equal it.
    const bool only_comments = text.empty() || text == std::string("# list\r\n").substr(0, text.size());
    std::unique_ptr<CDImage> image =
      only_comments ? CDImage::Open(dir.File("list.m3u").c_str(), false, nullptr) : OpenOrExplain(dir.File("list.m3u"), false);
    if (!image)
      return;
    for (u32 i = 0; i < image->GetSubImageCount(); i++)
    {
      image->SwitchSubImage(i, nullptr);
      CDTest::ReadEverySector(image.get());
    }
  });
}

TEST(HostileInputTest, IsoFileSystems)
{
  const std::vector<u8> raw = CDTest::RawForm1Sectors(CDTest::LoopedIsoTree());

  TestSupport::TempDir dir;
  std::mt19937 random(3);
  for (u32 round = 0; round < 400; round++)
  {
    std::vector<u8> damaged = raw;
    for (u32 i = 0; i < 4; i++)
    {
      // Hits the user data of LSNs 16-23, past the 24 bytes of sync, header and sub-header in each
      // raw sector. The framing stays intact, so the image itself must still open.
      const size_t sector = 16 + random() % 8;
      damaged[sector * 2352 + 24 + random() % 2048] = static_cast<u8>(random());
    }
    CDTest::WriteFile(dir.File("iso.bin"), damaged);
    std::unique_ptr<CDImage> image = CDImage::Open(dir.File("iso.bin").c_str(), false, nullptr);
    ASSERT_NE(image, nullptr);
    IsoReader reader;
    Error error;
    if (!reader.Open(image.get(), 1, &error))
    {
      EXPECT_FALSE(error.GetDescription().empty()) << "refused without a reason";
      continue;
    }
    std::vector<u8> data;
    for (const char* path : {"FILE.BIN", "DIR/SELF/ROOT/DIR", "DIR/ROOT/FILE.BIN"})
    {
      // Clears the previous path's message, which could otherwise hide a failure that gives no
      // reason.
      error = {};
      const auto entry = reader.LocateFile(path, &error);
      if (entry ? !reader.ReadFile(*entry, &data, &error) : true)
      {
        EXPECT_FALSE(error.GetDescription().empty()) << path;
      }
    }
    IsoReader::FileMap map;
    // The map is not checked; the walk only has to come back from a damaged tree.
    reader.WalkIntoFileMap(&map, "");
  }
}

} // namespace
