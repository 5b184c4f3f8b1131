/*
 * Tests the on-disk shader cache through GPUShaderCache and through the raw bytes of its two
 * files: an index made of a 4-byte version and 52-byte entries, and a blob of compressed shaders.
 * Most tests let MakeCache write a valid cache and close it, change the files or their
 * surroundings, then open the cache again and check the result, the entry count and the log. The
 * last one drives the same files through two null devices in turn, to show that a refused binary
 * empties the cache.
 */
#include "support/file_lock_holder.h"
#include "support/log_recorder.h"
#include "support/null_gpu_device.h"
#include "support/temp_dir.h"

#include "util/gpu_device.h"
#include "util/gpu_shader_cache.h"

#include "common/file_system.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string_view>
#include <unistd.h>

namespace {

constexpr u32 VERSION = GPUDevice::SHADER_CACHE_VERSION;

// The helpers are public because the damage lambdas reach them through a ShaderCacheTest&; the
// class TEST_F derives could not use protected members through a reference to the base type.
class ShaderCacheTest : public ::testing::Test
{
public:
  std::string Base() const { return m_dir.File("vulkan_shaders"); }
  std::string Index() const { return Base() + ".idx"; }
  std::string Blob() const { return Base() + ".bin"; }

  // Stage and language are fixed, so two keys differ only through source and entry point.
  static GPUShaderCache::CacheIndexKey Key(std::string_view source, std::string_view entry = "main")
  {
    return GPUShaderCache::GetCacheKey(GPUShaderStage::Fragment, GPUShaderLanguage::GLSLVK, source, entry);
  }

  std::vector<u8> ReadAll(const std::string& path)
  {
    // An unreadable file gives the same empty vector as an empty one.
    const auto data = FileSystem::ReadBinaryFile(path.c_str(), nullptr);
    return data.has_value() ? std::vector<u8>(data->begin(), data->end()) : std::vector<u8>();
  }

  void WriteAll(const std::string& path, const std::vector<u8>& data)
  {
    // A failed ASSERT returns from this helper alone; the calling test goes on. The same holds for
    // MakeCache.
    ASSERT_TRUE(FileSystem::WriteBinaryFile(path.c_str(), data.data(), data.size(), nullptr));
  }

  // A cache with the given sources inserted, closed again.
  void MakeCache(std::initializer_list<std::string_view> sources)
  {
    // The results are ignored because the files need not exist yet. With the index gone Open has
    // to return false, and Create then makes the files that Insert writes to.
    FileSystem::DeleteFile(Index().c_str(), nullptr);
    FileSystem::DeleteFile(Blob().c_str(), nullptr);
    GPUShaderCache cache;
    ASSERT_FALSE(cache.Open(Base(), VERSION));
    ASSERT_TRUE(cache.Create());
    // Insertion order becomes index order, so a test can address a source by position: the first
    // one is entry 0.
    for (const std::string_view source : sources)
      ASSERT_TRUE(cache.Insert(Key(source), source.data(), static_cast<u32>(source.size())));
  }

  GPUShaderCache::CacheIndexEntry EntryAt(const std::vector<u8>& index, size_t n)
  {
    GPUShaderCache::CacheIndexEntry entry;
    // Entries follow the version without gaps: at 52 bytes each, entry 1 starts at byte 56.
    // Nothing checks the range, so the vector must hold entry n in full.
    std::memcpy(&entry, &index[4 + n * sizeof(entry)], sizeof(entry));
    return entry;
  }

  void PutEntry(std::vector<u8>& index, size_t n, const GPUShaderCache::CacheIndexEntry& entry)
  {
    if (index.size() < 4 + (n + 1) * sizeof(entry))
      index.resize(4 + (n + 1) * sizeof(entry));
    std::memcpy(&index[4 + n * sizeof(entry)], &entry, sizeof(entry));
  }

  TestSupport::TempDir m_dir;
  TestSupport::LogRecorder m_log;
};

TEST_F(ShaderCacheTest, EntriesAreStoredCompressedAndFoundAgain)
{
  // A run of 300 equal bytes is sure to shrink, which the strict comparison with 300 below depends
  // on.
  const std::string source(300, 'a');
  MakeCache({source, "void main() {}"});

  const std::vector<u8> index = ReadAll(Index());
  ASSERT_EQ(index.size(), 4u + 2 * 52);
  u32 version;
  std::memcpy(&version, index.data(), 4);
  EXPECT_EQ(version, VERSION);
  const GPUShaderCache::CacheIndexEntry first = EntryAt(index, 0);
  EXPECT_EQ(first.key.shader_type, static_cast<u8>(GPUShaderStage::Fragment));
  EXPECT_EQ(first.key.shader_language, static_cast<u8>(GPUShaderLanguage::GLSLVK));
  EXPECT_EQ(first.key.source_length, 300u);
  EXPECT_EQ(first.file_offset, 0u);
  EXPECT_EQ(first.uncompressed_size, 300u);
  EXPECT_LT(first.compressed_size, 300u);
  // Shaders lie end to end in the blob: the second starts where the first stops.
  EXPECT_EQ(EntryAt(index, 1).file_offset, first.compressed_size);

  // The blob is a plain Zstandard frame: the command-line tool reads it.
  const std::vector<u8> blob = ReadAll(Blob());
  WriteAll(m_dir.File("blob.zst"), std::vector<u8>(blob.begin(), blob.begin() + first.compressed_size));
  const std::string command = "zstd -q -d -f '" + m_dir.File("blob.zst") + "' -o '" + m_dir.File("blob") + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(ReadAll(m_dir.File("blob")), std::vector<u8>(source.begin(), source.end()));

  GPUShaderCache cache;
  // MakeCache has closed its own object, so this one can only know what it reads from the files.
  ASSERT_TRUE(cache.Open(Base(), VERSION));
  EXPECT_EQ(cache.GetEntryCount(), 2u);
  const auto found = cache.Lookup(Key(source));
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(found->data()), found->size()), source);
  // Another entry point is another key.
  EXPECT_FALSE(cache.Lookup(Key(source, "other")).has_value());
  EXPECT_TRUE(m_log.Contains("Read 2 entries from 'vulkan_shaders.idx'"));
}

TEST_F(ShaderCacheTest, UnusableIndexFilesAreRefused)
{
  // Lambdas without captures convert to plain function pointers, so the fixture has to come in as
  // a parameter.
  struct Case
  {
    const char* name;
    const char* message;
    // Changes a valid two-entry index; the blob file stays.
    void (*damage)(ShaderCacheTest& t, std::vector<u8>& index, size_t blob_size);
    bool opens;
  };
  static const Case cases[] = {
    {"version 17", "Bad file/data version in 'vulkan_shaders.idx'",
     [](ShaderCacheTest&, std::vector<u8>& index, size_t) { index[0] = 17; }, false},
    {"empty", "Bad file/data version in 'vulkan_shaders.idx'",
     [](ShaderCacheTest&, std::vector<u8>& index, size_t) { index.clear(); }, false},
    {"short entry", "Failed to read entry from 'vulkan_shaders.idx', corrupt file?",
     [](ShaderCacheTest&, std::vector<u8>& index, size_t) { index.resize(index.size() - 1); }, false},
    {"one byte past the blob", "Failed to read entry from 'vulkan_shaders.idx', corrupt file?",
     [](ShaderCacheTest& t, std::vector<u8>& index, size_t blob_size) {
       // With a 50-byte blob and entry 1 at offset 25, the size becomes 26 and the entry ends at
       // 51.
       auto e = t.EntryAt(index, 1);
       e.compressed_size = static_cast<u32>(blob_size - e.file_offset + 1);
       t.PutEntry(index, 1, e);
     },
     false},
    {"sum wraps in 32 bits", "Failed to read entry from 'vulkan_shaders.idx', corrupt file?",
     [](ShaderCacheTest& t, std::vector<u8>& index, size_t) {
       auto e = t.EntryAt(index, 1);
       // 0xFFFFFFF0 + 0x20 is 0x100000010, which a 32-bit sum would cut to 0x10, a small end that
       // looks in range.
       e.file_offset = 0xFFFFFFF0u;
       e.compressed_size = 0x20;
       t.PutEntry(index, 1, e);
     },
     false},
    {"ends exactly at the blob's end", "Read 2 entries from 'vulkan_shaders.idx'",
     [](ShaderCacheTest& t, std::vector<u8>& index, size_t blob_size) {
       auto e = t.EntryAt(index, 1);
       // The end now equals the blob size, the largest end that is still accepted.
       e.compressed_size = static_cast<u32>(blob_size - e.file_offset);
       t.PutEntry(index, 1, e);
     },
     true},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    // Rebuilt for each case, since the Create below empties both files.
    MakeCache({"first shader", "second shader"});
    std::vector<u8> index = ReadAll(Index());
    c.damage(*this, index, ReadAll(Blob()).size());
    WriteAll(Index(), index);

    // Each case records its own log: several share a message, and m_log lives for the whole test.
    TestSupport::LogRecorder log;
    GPUShaderCache cache;
    EXPECT_EQ(cache.Open(Base(), VERSION), c.opens);
    EXPECT_EQ(cache.IsOpen(), c.opens);
    EXPECT_TRUE(log.Contains(c.message));
    if (c.opens)
      continue;
    // In the three corrupt-entry cases entry 0 is intact, yet the count must be 0: a refused index
    // leaves no entries behind.
    EXPECT_EQ(cache.GetEntryCount(), 0u);

    // What the device then does: both files start over, the index holding only the version.
    ASSERT_TRUE(cache.Create());
    // The version is stored low byte first. Braces forbid narrowing, so this compiles only while
    // VERSION fits in a u8.
    EXPECT_EQ(ReadAll(Index()), (std::vector<u8>{VERSION, 0, 0, 0}));
    EXPECT_TRUE(ReadAll(Blob()).empty());
  }
}

TEST_F(ShaderCacheTest, MissingBlobFileIsRefused)
{
  MakeCache({"a"});
  ASSERT_TRUE(FileSystem::DeleteFile(Blob().c_str(), nullptr));
  // "a+b" would create it: make the name a folder.
  ASSERT_TRUE(FileSystem::CreateDirectory(Blob().c_str(), false, nullptr));
  // The index is untouched, so only the blob can cause the refusal.
  GPUShaderCache cache;
  EXPECT_FALSE(cache.Open(Base(), VERSION));
  EXPECT_TRUE(m_log.Contains("Blob file 'vulkan_shaders.bin' is missing"));
}

TEST_F(ShaderCacheTest, FirstEntryOfAKeyWins)
{
  MakeCache({"same"});
  // Append a second entry for the same key that points at other bytes.
  {
    GPUShaderCache cache;
    ASSERT_TRUE(cache.Open(Base(), VERSION));
    // Insert takes a key that is already present and writes it out, hence two entries on disk;
    // loading them back yields one.
    ASSERT_TRUE(cache.Insert(Key("same"), "other", 5));
  }
  EXPECT_EQ(ReadAll(Index()).size(), 4u + 2 * 52);
  GPUShaderCache cache;
  ASSERT_TRUE(cache.Open(Base(), VERSION));
  EXPECT_EQ(cache.GetEntryCount(), 1u);
  const auto found = cache.Lookup(Key("same"));
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(found->data()), found->size()), "same");
}

TEST_F(ShaderCacheTest, IndexHeldByAnotherProcessRunsWithoutCache)
{
  MakeCache({"a"});
  {
    const TestSupport::FileLockHolder other({Index()});
    ASSERT_TRUE(other.IsHolding());
    GPUShaderCache cache;
    // True without being open is a third outcome: false would send the caller on to Create, which
    // would start over files that are in use.
    EXPECT_TRUE(cache.Open(Base(), VERSION));
    EXPECT_FALSE(cache.IsOpen());
    EXPECT_TRUE(m_log.Contains("Failed to open shader cache index with EACCES, are you running two instances?"));
  }

  // Once the other process is gone the cache opens.
  GPUShaderCache cache;
  EXPECT_TRUE(cache.Open(Base(), VERSION));
  EXPECT_TRUE(cache.IsOpen());
}

TEST_F(ShaderCacheTest, RefusedBinaryClearsAndRecaches)
{
  TestSupport::SetRenderWindow(WindowInfo{});
  GPUDevice::Features features = {};
  features.shader_cache = true;
  TestSupport::NullGPUDevice::Options options;
  options.features = features;
  {
    TestSupport::NullGPUDevice dev(options);
    ASSERT_TRUE(dev.CreateForTest(m_dir.Path()));
    ASSERT_NE(dev.CreateShader(GPUShaderStage::Vertex, GPUShaderLanguage::GLSLVK, "one"), nullptr);
    // The first device lets go of the files before the second one opens them.
    dev.Destroy();
  }

  options.fail_shader_from_binary = true;
  TestSupport::NullGPUDevice dev(options);
  ASSERT_TRUE(dev.CreateForTest(m_dir.Path()));
  // The ImGui vertex shader was refused: the cache starts over holding only what was compiled since.
  EXPECT_TRUE(m_log.Contains("Failed to create shader from binary (driver changed?). Clearing cache."));
  EXPECT_TRUE(m_log.Contains("Clearing shader cache at vulkan_shaders."));
  // "one" is no longer counted: the two entries were added while the second device was being
  // created.
  EXPECT_EQ(dev.GetShaderCache().GetEntryCount(), 2u);
  EXPECT_EQ(ReadAll(Index()).size(), 4u + 2 * 52);

  // The old entries went with the files: the shader compiled before is compiled again, not read from a
  // stale offset.
  dev.TakeCalls();
  ASSERT_NE(dev.CreateShader(GPUShaderStage::Vertex, GPUShaderLanguage::GLSLVK, "one"), nullptr);
  // The recorded compile from source proves that the lookup missed; caching the result takes the
  // count from 2 to 3.
  EXPECT_EQ(dev.TakeCalls(), (std::vector<std::string>{"CreateShaderFromSource(Vertex, Unknown, main)"}));
  EXPECT_EQ(dev.GetShaderCache().GetEntryCount(), 3u);
  dev.Destroy();
}

} // namespace
