/*
 * Feeds zip archives to a ZipMemberPrefetch in random pieces, as a download would arrive, then
 * opens the finished archive with minizip and asks whether the prefetched member may stand in for
 * the current entry. Whatever is handed out must equal what minizip extracts.
 */
#include "qt/memoryzip.h"
#include "qt_zip.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

namespace {

std::vector<u8> Bytes(const QByteArray& bytes)
{
  return std::vector<u8>(bytes.begin(), bytes.end());
}

// The first local header's data offset.
size_t FirstDataOffset(const std::vector<u8>& zip)
{
  // A local header has 30 fixed bytes, then the name and the extra field, whose little-endian
  // lengths sit at 26 and 28. "updater.exe" without an extra field gives 30 + 11 = 41.
  return 30 + (zip[26] | (zip[27] << 8)) + (zip[28] | (zip[29] << 8));
}

// The member as minizip reads it; none when it cannot.
std::optional<std::vector<u8>> ReadWithMinizip(unzFile zf)
{
  std::vector<u8> bytes;
  char chunk[4096];
  for (;;)
  {
    const int size = unzReadCurrentFile(zf, chunk, sizeof(chunk));
    if (size < 0)
      return std::nullopt;
    if (size == 0)
      return bytes;
    bytes.insert(bytes.end(), chunk, chunk + size);
  }
}

TEST(ZipMemberPrefetchTest, OnlyTheEntryTheDirectoryNamesIsHandedOut)
{
  const TestSupport::TempDir dir;
  QByteArray updater;
  // The fixed seed repeats the same contents and piece sizes on every run.
  std::mt19937 random(145);
  // Past the first step of the output buffer, so it has to grow.
  for (int i = 0; i < 3000000; i++)
    updater.append(static_cast<char>('a' + random() % 4));

  struct Case
  {
    const char* name;
    std::vector<u8> zip;
    // Damages a copy of the archive; empty leaves it intact.
    std::function<void(std::vector<u8>&)> patch;
    u64 max_size;
    bool taken;
  };
  const u64 any_size = 1 << 30;
  const std::vector<u8> deflated = Bytes(MakeZip(dir, {{"readme.txt", "hi"}, {"UPDATER.EXE", updater}}));
  const std::vector<u8> stored = Bytes(MakeZip(dir, {{"updater.exe", updater}}, true));
  const std::vector<u8> first = Bytes(MakeZip(dir, {{"updater.exe", updater}, {"readme.txt", "hi"}}));
  // A decoy of the same size and method, so only its place tells it apart.
  QByteArray decoy_member = updater;
  // The contents use only "a" to "d", so this byte is sure to differ.
  decoy_member[0] = 'z';
  const std::vector<u8> decoy = Bytes(MakeZip(dir, {{"updater.exf", decoy_member}, {"updater.exe", updater}}, true));
  // Bit 0x08 of the flags at offset 6 says the sizes follow the data. A first deflate byte of 0xFF
  // selects the reserved block type 3, which no decoder accepts. The last limit is one byte below
  // the member's 3000000.
  const Case cases[] = {
    {"deflated, other letter case", deflated, {}, any_size, true},
    {"stored", stored, {}, any_size, true},
    // The local header names the decoy "updater.exe"; the directory still says "updater.exf".
    {"local name not the directory's", decoy, [](std::vector<u8>& zip) { zip[30 + 10] = 'e'; }, any_size, false},
    {"sizes after the data", first, [](std::vector<u8>& zip) { zip[6] |= 0x08; }, any_size, false},
    {"broken deflate stream", first, [](std::vector<u8>& zip) { zip[FirstDataOffset(zip)] = 0xFF; }, any_size,
     false},
    {"larger than the limit", deflated, {}, static_cast<u64>(updater.size() - 1), false},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    std::vector<u8> zip = c.zip;
    if (c.patch)
      c.patch(zip);

    ZipMemberPrefetch prefetch("updater.exe", c.max_size);
    for (size_t offset = 0; offset < zip.size();)
    {
      // Pieces of 1 to 5000 bytes can split headers and data at any point.
      const size_t size = std::min<size_t>(zip.size() - offset, 1 + random() % 5000);
      prefetch.Feed(std::span(zip).subspan(offset, size));
      offset += size;
    }

    MemoryZipStream stream{&zip, 0};
    const ZipHandle zf = OpenMemoryZip(&stream);
    ASSERT_TRUE(zf);
    // The 2 makes minizip ignore letter case, which "UPDATER.EXE" needs.
    ASSERT_EQ(unzLocateFile(zf.get(), "updater.exe", 2), UNZ_OK);
    ASSERT_EQ(unzOpenCurrentFile(zf.get()), UNZ_OK);
    // Find takes the handle with the wanted entry already open.
    const std::optional<std::span<const u8>> taken = prefetch.Find(zf.get(), zip);
    EXPECT_EQ(taken.has_value(), c.taken);
    const std::optional<std::vector<u8>> read = ReadWithMinizip(zf.get());
    if (taken)
    {
      ASSERT_TRUE(read);
      EXPECT_TRUE(std::equal(taken->begin(), taken->end(), read->begin(), read->end()));
    }
    if (read && std::string_view(c.name) != "broken deflate stream")
      EXPECT_TRUE(*read == Bytes(updater));
    unzCloseCurrentFile(zf.get());
  }
}

} // namespace
