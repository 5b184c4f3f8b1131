// Image files and the shader cache: the first byte picks PNG, JPEG or WebP (decoded from the rest)
// or the shader cache, whose index and blob follow as [u16 index size][index][blob]; every entry the
// index names is looked up, which reads and decompresses its blob. With VORLAX_FUZZ_SEED_DIR set,
// files written by the encoders and by the cache itself are written there first.
#include "util/gpu_shader_cache.h"
#include "util/image.h"

#include "support/temp_dir.h"

#include "common/file_system.h"
#include "common/log.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

enum Kind : u8
{
  PNG,
  JPEG,
  WEBP,
  SHADER_CACHE,
  KIND_COUNT
};

constexpr std::array<const char*, 3> IMAGE_NAMES = {"image.png", "image.jpg", "image.webp"};
constexpr u32 CACHE_VERSION = 7;

const TestSupport::TempDir& Folder()
{
  static const auto folder = std::make_unique<TestSupport::TempDir>();
  return *folder;
}

std::vector<u8> Seed(Kind kind, const std::vector<u8>& bytes)
{
  std::vector<u8> seed{kind};
  seed.insert(seed.end(), bytes.begin(), bytes.end());
  return seed;
}

void WriteSeeds(const std::string& folder)
{
  FileSystem::CreateDirectory(folder.c_str(), true, nullptr);
  const auto write = [&folder](const char* name, const std::vector<u8>& bytes) {
    FileSystem::WriteBinaryFile((folder + "/" + name).c_str(), bytes.data(), bytes.size(), nullptr);
  };

  std::vector<u32> pixels(24 * 16);
  for (u32 i = 0; i < pixels.size(); i++)
    pixels[i] = (i * 0x010305u) | (i % 3 == 0 ? 0x80000000u : 0xFF000000u);
  const Image image(24, 16, std::move(pixels));
  for (u32 kind = PNG; kind <= WEBP; kind++)
  {
    if (const auto file = image.SaveToBuffer(IMAGE_NAMES[kind]))
      write(IMAGE_NAMES[kind], Seed(static_cast<Kind>(kind), *file));
  }

  // A cache of two shaders, as the cache writes it.
  const std::string base = Folder().File("seed_cache");
  GPUShaderCache cache;
  cache.Open(base, CACHE_VERSION);
  if (!cache.IsOpen() && !cache.Create())
    return;
  const std::string code(3000, 'x');
  for (u8 stage = 0; stage < 2; stage++)
  {
    const auto key = GPUShaderCache::GetCacheKey(static_cast<GPUShaderStage>(stage), static_cast<GPUShaderLanguage>(0),
                                                 code, "main");
    cache.Insert(key, code.data(), static_cast<u32>(code.size() - stage * 1000));
  }
  cache.Close();
  const auto index = FileSystem::ReadBinaryFile((base + ".idx").c_str(), nullptr);
  const auto blob = FileSystem::ReadBinaryFile((base + ".bin").c_str(), nullptr);
  if (!index || !blob)
    return;
  std::vector<u8> bytes = {static_cast<u8>(index->size()), static_cast<u8>(index->size() >> 8)};
  bytes.insert(bytes.end(), index->begin(), index->end());
  bytes.insert(bytes.end(), blob->begin(), blob->end());
  write("shader_cache", Seed(SHADER_CACHE, bytes));
}

void FuzzShaderCache(const u8* data, size_t size)
{
  if (size < 2)
    return;
  const size_t index_size = std::min<size_t>(data[0] | (data[1] << 8), size - 2);
  const u8* index = data + 2;
  const std::string base = Folder().File("cache");
  FileSystem::WriteBinaryFile((base + ".idx").c_str(), index, index_size, nullptr);
  FileSystem::WriteBinaryFile((base + ".bin").c_str(), index + index_size, size - 2 - index_size, nullptr);

  GPUShaderCache cache;
  if (cache.Open(base, CACHE_VERSION))
  {
    constexpr size_t ENTRY_SIZE = sizeof(GPUShaderCache::CacheIndexEntry);
    for (size_t at = sizeof(u32); at + ENTRY_SIZE <= index_size; at += ENTRY_SIZE)
    {
      GPUShaderCache::CacheIndexKey key;
      std::memcpy(&key, index + at, sizeof(key));
      cache.Lookup(key);
    }
  }
  cache.Close();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  Log::SetLogLevel(LOGLEVEL::None);
  Folder();
  if (const char* folder = std::getenv("VORLAX_FUZZ_SEED_DIR"); folder && *folder)
    WriteSeeds(folder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 1 || data[0] >= KIND_COUNT)
    return 0;

  if (data[0] == SHADER_CACHE)
  {
    FuzzShaderCache(data + 1, size - 1);
    return 0;
  }

  // A decoded image holds every pixel its size promises.
  Image image;
  if (image.LoadFromBuffer(IMAGE_NAMES[data[0]], data + 1, size - 1) &&
      image.GetPixels().size() != static_cast<size_t>(image.GetWidth()) * image.GetHeight())
    std::abort();
  return 0;
}
