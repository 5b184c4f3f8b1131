// Damaged sheets, descriptors, patches and playlists: every one gives an error or a usable image,
// never a crash (these run under the address and undefined-behaviour sanitizers).
#include "cd_image_fixtures.h"

#include "core/cd_image.h"
#include "core/cue_parser.h"
#include "core/iso_reader.h"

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
  // The fixed seed gives the same damage on each run, so a failing copy can be produced again
  // under a debugger.
  std::mt19937 random(42);
  // Sizes run from 0 to one short of the whole, so check also receives an empty vector and has to
  // cope with it.
  for (size_t size = 0; size < good.size(); size++)
    check(std::vector<u8>(good.begin(), good.begin() + size));
  // Rounds 0 to 3 overwrite one, two, three and four bytes, then the count starts again at one. A
  // random byte may equal the one it replaces, so a copy can still be intact and check may not
  // insist on a failure.
  for (u32 round = 0; round < flips; round++)
  {
    std::vector<u8> bytes = good;
    for (u32 i = 0; i <= round % 4; i++)
      bytes[random() % bytes.size()] = static_cast<u8>(random());
    check(bytes);
  }
  check(std::vector<u8>(good.size(), 0x00));
  check(std::vector<u8>(good.size(), 0xFF));
}

// Samples long indices: 1000 sectors give a step of 15 and 67 reads, while fewer than 128 give a
// step of 1. This bounds the work when a damaged length is huge. Results are dropped, since a
// failed seek or read is an acceptable answer here.
void ReadEverySector(CDImage* image)
{
  std::array<u8, 2352> sector;
  CDImage::SubChannelQ q;
  for (u32 i = 0; i < image->GetIndexCount(); i++)
  {
    const CDImage::Index& index = image->GetIndex(i);
    const u32 step = std::max<u32>(1, index.length / 64);
    for (u32 lba = 0; lba < index.length; lba += step)
    {
      if (image->Seek(index.start_lba_on_disc + lba))
        image->ReadRawSector(sector.data(), &q);
    }
  }
}

TEST(HostileInputTest, CueSheets)
{
  const std::string sheet = "REM x\nFILE \"a b.bin\" BINARY\nTRACK 01 MODE1/2048\nFLAGS DCP\nINDEX 01 00:00:00\n"
                            "TRACK 02 AUDIO\nPREGAP 00:02:00\nINDEX 00 00:03:00\nINDEX 01 00:04:00\n";
  TestSupport::TempDir dir;
  CDTest::WriteFile(dir.File("a b.bin"), CDTest::TaggedSectors(0, 400, 2048));
  ForEachDamagedCopy(std::vector<u8>(sheet.begin(), sheet.end()), 500, [&](const std::vector<u8>& bytes) {
    // fmemopen may refuse a size of zero, so the empty copy is parsed from an empty temporary
    // file. The const_cast holds because mode "rb" does not write to the buffer.
    std::FILE* fp = bytes.empty() ? std::tmpfile() : fmemopen(const_cast<u8*>(bytes.data()), bytes.size(), "rb");
    CueParser::File parser;
    Error error;
    if (!parser.Parse(fp, &error))
    {
      // With position 0, rfind matches at the start of the text alone, so the message has to begin
      // with this prefix.
      EXPECT_EQ(error.GetDescription().rfind("Cue parse error at line ", 0), 0u) << error.GetDescription();
    }
    std::fclose(fp);

    // The same bytes also go through the whole open path, this time with a null error pointer.
    CDTest::WriteFile(dir.File("disc.cue"), bytes);
    std::unique_ptr<CDImage> image = CDImage::Open(dir.File("disc.cue").c_str(), false, nullptr);
    if (image)
      ReadEverySector(image.get());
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
  // Offsets chain the blocks together: 80 holds 88, 88 + 20 holds 112, and each 80-byte track
  // block holds at + 12 the place of its 8-byte pair, 272 or 280.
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
    // Each pair is a pregap and a length. Data runs from sector 150 to 250, and the audio pregap
    // of 50 then puts index 1 at 300, which is 00:04:00 at 75 sectors a second.
    put32(272 + 8 * t, t ? 50 : 150);
    put32(272 + 8 * t + 4, 100);
  }
  ForEachDamagedCopy(mds, 1000, [&](const std::vector<u8>& bytes) {
    CDTest::WriteFile(dir.File("disc.mds"), bytes);
    Error error;
    std::unique_ptr<CDImage> image = CDImage::Open(dir.File("disc.mds").c_str(), false, &error);
    if (!image)
      return;
    ReadEverySector(image.get());
  });
}

TEST(HostileInputTest, PpfPatchesAndPlaylists)
{
  TestSupport::TempDir dir;
  CDTest::WriteFile(dir.File("game.bin"), CDTest::TaggedSectors(0, 40, 2352));
  std::vector<u8> patch = {'P', 'P', 'F', '3'};
  patch.resize(60, 0);
  // A record is an 8-byte offset, a count and that many bytes. Offsets 0, 3000, 6000 and 9000 fall
  // in sectors 0, 1, 2 and 3 of the image.
  for (u32 r = 0; r < 4; r++)
  {
    const u64 offset = r * 3000;
    for (u32 i = 0; i < 8; i++)
      patch.push_back(static_cast<u8>(offset >> (8 * i)));
    patch.push_back(3);
    patch.insert(patch.end(), {1, 2, 3});
  }
  ForEachDamagedCopy(patch, 500, [&](const std::vector<u8>& bytes) {
    CDTest::WriteFile(dir.File("game.ppf"), bytes);
    std::unique_ptr<CDImage> image = CDImage::Open(dir.File("game.bin").c_str(), true, nullptr);
    if (image)
      ReadEverySector(image.get());
  });

  const std::string playlist = "# list\r\ngame.bin\n  \\game.bin  \n/nowhere/x.cue\ngame.ppf\n";
  ForEachDamagedCopy(std::vector<u8>(playlist.begin(), playlist.end()), 300, [&](const std::vector<u8>& bytes) {
    CDTest::WriteFile(dir.File("list.m3u"), bytes);
    std::unique_ptr<CDImage> image = CDImage::Open(dir.File("list.m3u").c_str(), false, nullptr);
    if (!image)
      return;
    for (u32 i = 0; i < image->GetSubImageCount(); i++)
    {
      // The result is ignored, so even after a failed switch the image must stand up to being
      // read.
      image->SwitchSubImage(i, nullptr);
      ReadEverySector(image.get());
    }
  });
}

TEST(HostileInputTest, IsoFileSystems)
{
  // A root directory with a file and a subdirectory that holds itself and its parent.
  std::vector<u8> iso(24 * 2048, 0);
  u8* pvd = &iso[16 * 2048];
  pvd[0] = 1;
  std::memcpy(pvd + 1, "CD001", 5);
  // Returns the record's length so that the caller can place the next one: the root's records
  // start at 0, 35, 70 and 114.
  const auto record = [](u8* at, u32 extent, u32 size, u8 flags, const std::string& name) {
    at[0] = static_cast<u8>(34 + name.size());
    for (u32 i = 0; i < 4; i++)
    {
      at[2 + i] = static_cast<u8>(extent >> (8 * i));
      at[10 + i] = static_cast<u8>(size >> (8 * i));
    }
    at[25] = flags;
    at[32] = static_cast<u8>(name.size());
    std::memcpy(at + 33, name.data(), name.size());
    return at[0];
  };
  record(pvd + 156, 20, 2048, 2, std::string(1, '\0'));
  u8* root = &iso[20 * 2048];
  u32 offset = record(root, 20, 2048, 2, std::string(1, '\0'));
  offset += record(root + offset, 20, 2048, 2, std::string(1, '\1'));
  offset += record(root + offset, 22, 3000, 0, "FILE.BIN;1");
  record(root + offset, 21, 2048, 2, "DIR");
  u8* sub = &iso[21 * 2048];
  // SELF points at its own sector and ROOT back at the root, so a walk that simply followed
  // entries would not end.
  offset = record(sub, 21, 2048, 2, "SELF");
  record(sub + offset, 20, 2048, 2, "ROOT");

  std::vector<u8> raw(iso.size() / 2048 * 2352, 0);
  // User data starts 24 bytes into a raw Mode 2 sector, after sync, header and sub-header.
  for (size_t i = 0; i < iso.size() / 2048; i++)
    std::memcpy(&raw[i * 2352 + 24], &iso[i * 2048], 2048);

  TestSupport::TempDir dir;
  std::mt19937 random(3);
  for (u32 round = 0; round < 400; round++)
  {
    std::vector<u8> damaged = raw;
    for (u32 i = 0; i < 4; i++)
    {
      const size_t sector = 16 + random() % 8;
      damaged[sector * 2352 + 24 + random() % 2048] = static_cast<u8>(random());
    }
    CDTest::WriteFile(dir.File("iso.bin"), damaged);
    std::unique_ptr<CDImage> image = CDImage::Open(dir.File("iso.bin").c_str(), false, nullptr);
    // Damage hits user data alone and leaves the file size as it was, so the disc image must open;
    // only the file system above it may fail.
    ASSERT_NE(image, nullptr);
    IsoReader reader;
    if (!reader.Open(image.get(), 1, nullptr))
      continue;
    std::vector<u8> data;
    // The paths go through the loops, and the second ends on a directory instead of a file.
    for (const char* path : {"FILE.BIN", "DIR/SELF/ROOT/DIR", "DIR/ROOT/FILE.BIN"})
    {
      if (const auto entry = reader.LocateFile(path, nullptr))
        reader.ReadFile(*entry, &data, nullptr);
    }
    IsoReader::FileMap map;
    reader.WalkIntoFileMap(&map, "");
  }
}

} // namespace
