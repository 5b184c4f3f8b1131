/*
 * Writes hand-made bytes to a temporary file and reads them back as size-prefixed strings,
 * checking both the text that comes out and how the reader fails. Each test closes the reader's
 * `fp` itself once its reads are done.
 */
#include "core/arcade/binary_file.h"

#include "common/file_system.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace {

BinaryFileReader OpenReader(const TestSupport::TempDir& dir, const std::string& bytes)
{
  const std::string path = dir.File("gamelist.cache");
  FileSystem::WriteBinaryFile(path.c_str(), bytes.data(), bytes.size(), nullptr);
  return BinaryFileReader{std::fopen(path.c_str(), "rb"), bytes.size(), true};
}

} // namespace

TEST(BinaryFileReader, EmptyAndFullStrings)
{
  TestSupport::TempDir dir;
  // The length 11 is given because the bytes hold NULs: a little-endian 0 for the empty string,
  // then a 3 followed by "abc". The third read finds nothing left.
  BinaryFileReader reader = OpenReader(dir, std::string("\0\0\0\0\3\0\0\0abc", 11));
  std::string value = "stale";
  EXPECT_TRUE(reader.ReadSizePrefixedString(value));
  EXPECT_EQ(value, "");
  EXPECT_TRUE(reader.ReadSizePrefixedString(value));
  EXPECT_EQ(value, "abc");
  EXPECT_FALSE(reader.ReadSizePrefixedString(value));
  EXPECT_FALSE(reader.good);
  std::fclose(reader.fp);
}

TEST(BinaryFileReader, DamagedLengthFailsWithoutAllocatingIt)
{
  TestSupport::TempDir dir;
  // 0xFFFFFFF0 bytes announced, 4 present: refused before sizing the text.
  BinaryFileReader reader = OpenReader(dir, std::string("\xF0\xFF\xFF\xFF"
                                                        "abcd\1\0\0\0x",
                                                        13));
  std::string value;
  EXPECT_FALSE(reader.ReadSizePrefixedString(value));
  EXPECT_FALSE(reader.good);
  // A text sized from the announced length would have a capacity near 4 GiB.
  EXPECT_LT(value.capacity(), 1024u);
  EXPECT_FALSE(reader.ReadSizePrefixedString(value));
  std::fclose(reader.fp);
}
