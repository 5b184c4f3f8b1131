#include "common/compression.h"
#include "common/error.h"
#include "common/file_system.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <zstd.h>

#include <vector>

namespace {

HeapByteArray MakeData(size_t size)
{
  HeapByteArray data(size);
  for (size_t i = 0; i < size; i++)
    data[i] = static_cast<u8>((i / 3) ^ (i >> 8));
  return data;
}

HeapByteArray ZstdAtLevel(const HeapByteArray& data, int level)
{
  HeapByteArray out(ZSTD_compressBound(data.size()));
  out.resize(ZSTD_compress(out.data(), out.size(), data.data(), data.size(), level));
  return out;
}

std::vector<u8> ToVector(const HeapByteArray& data)
{
  return std::vector<u8>(data.begin(), data.end());
}

} // namespace

TEST(Compression, RoundTripsAndMapsLevels)
{
  const HeapByteArray data = MakeData(100000);
  struct Case
  {
    int level;
    int zstd_level;
  };
  for (const Case c : {Case{-1, 0}, Case{0, 1}, Case{5, 5}, Case{30, 22}})
  {
    SCOPED_TRACE(c.level);
    Error error;
    auto compressed = Compression::CompressBuffer(Compression::CompressType::Zstandard, data.cspan(), c.level, &error);
    ASSERT_TRUE(compressed.has_value()) << error.GetDescription();
    EXPECT_EQ(ToVector(*compressed), ToVector(ZstdAtLevel(data, c.zstd_level)));

    auto decompressed = Compression::DecompressBuffer(Compression::CompressType::Zstandard, std::move(compressed),
                                                      std::nullopt, &error);
    ASSERT_TRUE(decompressed.has_value()) << error.GetDescription();
    EXPECT_EQ(ToVector(*decompressed), ToVector(data));
  }
}

TEST(Compression, RejectsBadInputWithReason)
{
  const HeapByteArray data = MakeData(4096);
  const HeapByteArray compressed = ZstdAtLevel(data, 3);

  // A frame without a recorded content size, made with the streaming API.
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_contentSizeFlag, 0);
  HeapByteArray no_size(ZSTD_compressBound(data.size()));
  no_size.resize(ZSTD_compress2(cctx, no_size.data(), no_size.size(), data.data(), data.size()));
  ZSTD_freeCCtx(cctx);

  struct Case
  {
    const char* name;
    Compression::OptionalByteBuffer input;
    std::optional<size_t> known_size;
    const char* message_start;
  };
  std::vector<Case> cases;
  cases.push_back({"missing", std::nullopt, std::nullopt, "Data buffer is empty."});
  cases.push_back({"empty", HeapByteArray(), std::nullopt, "Buffer is empty."});
  cases.push_back({"no content size", no_size, std::nullopt, "Failed to get uncompressed size."});
  cases.push_back({"garbage", MakeData(100), std::nullopt, "Failed to get uncompressed size."});
  cases.push_back({"known size too large", compressed, data.size() + 10, "Failed to get uncompressed size."});
  cases.push_back({"size beyond what the blocks hold", compressed, size_t(1) << 40, "Failed to get uncompressed size."});
  cases.push_back({"known size too small", compressed, data.size() - 10, "ZSTD_decompress() failed: "});

  // A frame header that declares 2.3 GB over one run-length block of a single byte.
  const u64 declared = 2'300'000'000ull;
  HeapByteArray huge_header(17);
  const u8 header[] = {0x28, 0xB5, 0x2F, 0xFD, 0xE0};
  std::memcpy(huge_header.data(), header, sizeof(header));
  std::memcpy(huge_header.data() + 5, &declared, sizeof(declared));
  const u32 block = (16u << 3) | (1u << 1) | 1u; // 16 repeats, run-length, last block
  std::memcpy(huge_header.data() + 13, &block, 3);
  huge_header[16] = 0x55;
  cases.push_back({"declared size the blocks cannot hold", huge_header, std::nullopt, "Failed to get uncompressed size."});
  for (Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    Error error;
    EXPECT_FALSE(Compression::DecompressBuffer(Compression::CompressType::Zstandard, std::move(c.input), c.known_size,
                                               &error)
                   .has_value());
    EXPECT_EQ(error.GetDescription().rfind(c.message_start, 0), 0u) << error.GetDescription();
  }

  // The caller's limit holds for a frame that is otherwise sound.
  Error error;
  EXPECT_FALSE(Compression::DecompressBuffer(Compression::CompressType::Zstandard, compressed, std::nullopt, &error,
                                             data.size() - 1));
  EXPECT_EQ(error.GetDescription(), "Failed to get uncompressed size.");
  EXPECT_TRUE(Compression::DecompressBuffer(Compression::CompressType::Zstandard, compressed, std::nullopt, &error,
                                            data.size()));

  // With the size given, a frame without a recorded size decompresses.
  EXPECT_TRUE(Compression::DecompressBuffer(Compression::CompressType::Zstandard, no_size, data.size(), &error));

  // A read failure already described is kept.
  error.SetStringView("read failed");
  EXPECT_FALSE(Compression::DecompressBuffer(Compression::CompressType::Zstandard, std::nullopt, {}, &error));
  EXPECT_EQ(error.GetDescription(), "read failed");
}

TEST(Compression, FileDataDetectsZstByExtension)
{
  const HeapByteArray data = MakeData(1000);
  const HeapByteArray compressed = ZstdAtLevel(data, 3);
  struct Case
  {
    const char* path;
    bool decompressed;
  };
  for (const Case c : {Case{"a/b.zst", true}, Case{"b.ZST", true}, Case{"b.zstd", false}, Case{"b.zs", false},
                       Case{"zst", false}, Case{"b.zst.bin", false}})
  {
    SCOPED_TRACE(c.path);
    auto result = Compression::DecompressFileData(c.path, compressed, std::nullopt, nullptr);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->size(), c.decompressed ? data.size() : compressed.size());
  }
}

TEST(Compression, FilesRoundTrip)
{
  TestSupport::TempDir folder;
  const HeapByteArray data = MakeData(50000);
  for (const bool atomic : {false, true})
  {
    const std::string path = folder.File(atomic ? "atomic.zst" : "plain.zst");
    Error error;
    ASSERT_TRUE(Compression::CompressToFile(Compression::CompressType::Zstandard, path.c_str(), data.cspan(), -1,
                                            atomic, &error))
      << error.GetDescription();
    auto result = Compression::DecompressFile(Compression::CompressType::Zstandard, path.c_str(), std::nullopt, &error);
    ASSERT_TRUE(result.has_value()) << error.GetDescription();
    EXPECT_EQ(ToVector(*result), ToVector(data));
  }

  Error error;
  EXPECT_FALSE(Compression::DecompressFile(Compression::CompressType::Zstandard, folder.File("missing.zst").c_str(),
                                           std::nullopt, &error));
  EXPECT_EQ(error.GetType(), Error::Type::Errno);
}
