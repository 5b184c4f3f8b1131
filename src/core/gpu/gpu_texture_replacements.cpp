/*
 * Finds replacement images for VRAM uploads by the hash of their pixels, and writes uploads out
 * under names that the same lookup can parse. A change of serial rebuilds an index from hash to
 * file path; images are decoded on first request, or up front when preloading is on, and cached by
 * path. Index, cache and current game live in one static state without locking, so callers must
 * not use these functions concurrently. A lookup takes two steps: get the path for a hash, then
 * load the image for that path.
 */
#include "core/gpu/gpu_texture_replacements.h"
#include "core/emu_folders.h"
#include "core/gpu/gpu.h"
#include "core/imgui_manager.h"
#include "core/settings.h"

#include "common/file_system.h"
#include "common/log.h"
#include "common/path.h"
#include "common/timer.h"

#include "util/image.h"

#include <fmt/format.h>
#include <xxh_x86dispatch.h>
#include <xxhash.h>

#include <algorithm>
#include <charconv>
#include <cctype>
#include <strings.h>
#include <unordered_map>
#include <unordered_set>
#include <vector>

LOG_CHANNEL(TextureReplacements);

namespace {

// Shared by the title writer and the parser, so a dumped file's name is accepted as a
// replacement's name.
constexpr std::string_view TITLE_PREFIX = "vram-write-";
constexpr size_t HASH_DIGITS = 32;

struct HashKeyHasher
{
  size_t operator()(const TextureReplacements::VRAMWriteHash& hash) const
  {
    // Multiplying one half keeps the mix from being symmetric; a plain XOR would send every key
    // with equal halves to bucket value 0.
    return static_cast<size_t>(hash.low ^ (hash.high * 0x9E3779B97F4A7C15ull));
  }
};

struct State
{
  std::string game_serial;
  // The serial as a folder name; empty when there is no game or the serial is unusable as one.
  std::string game_folder;
  std::unordered_map<TextureReplacements::VRAMWriteHash, std::string, HashKeyHasher> index;
  // Keyed by file path. Map nodes do not move when others are added, which keeps pointers handed
  // out by LoadTexture usable while more images load.
  std::unordered_map<std::string, Image> image_cache;
};
State s_state;

// The serial names a folder under the textures and dumps folders: it must stay one component there.
std::string GameFolderName(std::string_view serial)
{
  if (serial.empty())
    return {};
  const std::string folder = Path::SanitizeFileName(serial);
  // The tests for '/' and '..' look at the raw serial, so such a serial is refused and not used in
  // its sanitized form.
  if (folder.empty() || serial.find('/') != std::string_view::npos ||
      serial.find("..") != std::string_view::npos)
  {
    WARNING_LOG("Serial '{}' cannot name a folder: texture replacements and dumps are disabled.", serial);
    return {};
  }
  return folder;
}

// The hash a replacement's title names; every one of the 32 digits must be hexadecimal.
std::optional<TextureReplacements::VRAMWriteHash> ParseReplacementTitle(std::string_view title)
{
  if (title.size() != TITLE_PREFIX.size() + HASH_DIGITS || !title.starts_with(TITLE_PREFIX))
    return std::nullopt;
  const std::string_view digits = title.substr(TITLE_PREFIX.size());
  u64 halves[2];
  for (u32 i = 0; i < 2; i++)
  {
    const char* first = digits.data() + i * 16;
    const char* last = first + 16;
    if (std::any_of(first, last, [](char c) { return !std::isxdigit(static_cast<unsigned char>(c)); }))
      return std::nullopt;
    // Sixteen hexadecimal digits fill exactly 64 bits, so the value cannot overflow.
    const auto result = std::from_chars(first, last, halves[i], 16);
    if (result.ec != std::errc() || result.ptr != last)
      return std::nullopt;
  }
  // The title puts the high half first, while the struct starts with the low half.
  return TextureReplacements::VRAMWriteHash{halves[1], halves[0]};
}

bool IsReplacementExtension(std::string_view path)
{
  const std::string extension(Path::GetExtension(path));
  return strcasecmp(extension.c_str(), "webp") == 0 || strcasecmp(extension.c_str(), "png") == 0 ||
         strcasecmp(extension.c_str(), "jpg") == 0;
}

// Adds to the index without clearing it, which FindTextures does beforehand. The folder must not
// be empty, or the search would cover the textures folder of all games.
void BuildIndex()
{
  const std::string folder = Path::Combine(EmuFolders::Textures, s_state.game_folder);
  std::vector<FileSystem::FindResult> files;
  FileSystem::FindFiles(folder.c_str(), "*",
                        FileSystem::FindFlags::Files | FileSystem::FindFlags::Recursive |
                          FileSystem::FindFlags::Sorted,
                        &files);
  for (const FileSystem::FindResult& file : files)
  {
    const std::optional<TextureReplacements::VRAMWriteHash> hash =
      ParseReplacementTitle(Path::GetFileTitle(file.file_name));
    if (!hash.has_value() || !IsReplacementExtension(file.file_name))
      continue;

    // emplace keeps the first path for a hash. The search is sorted, so the winner among
    // duplicates, such as a .jpg and a .png with one title, does not vary between runs.
    const auto [it, inserted] = s_state.index.emplace(hash.value(), file.file_name);
    if (!inserted)
      WARNING_LOG("Duplicate VRAM write replacement: '{}' and '{}'", it->second, file.file_name);
  }
  INFO_LOG("Found {} replacement VRAM writes for '{}'", s_state.index.size(), s_state.game_serial);
}

void PreloadTextures()
{
  constexpr double UPDATE_INTERVAL_SECONDS = 1.0;
  const int total = static_cast<int>(s_state.index.size());
  Timer::Value last_update = Timer::GetCurrentValue();
  int loaded = 0;
  for (const auto& [hash, path] : s_state.index)
  {
    // LoadTexture changes only the image cache, so iterating the index stays valid. Failed files
    // count as progress too.
    TextureReplacements::LoadTexture(path);
    loaded++;
    const Timer::Value now = Timer::GetCurrentValue();
    if (Timer::ConvertValueToSeconds(now - last_update) >= UPDATE_INTERVAL_SECONDS)
    {
      ImGuiManager::RenderLoadingScreen("Preloading replacement textures...", 0, total, loaded);
      last_update = now;
    }
  }
}

} // namespace

TextureReplacements::VRAMWriteHash TextureReplacements::HashVRAMWrite(u32 width, u32 height, const void* pixels)
{
  // The dispatching entry picks the widest vector unit the CPU has; the hash is the same.
  const XXH128_hash_t hash = XXH3_128bits_dispatch(pixels, static_cast<size_t>(width) * height * sizeof(u16));
  return {hash.low64, hash.high64};
}

std::string TextureReplacements::GetVRAMWriteTitle(const VRAMWriteHash& hash)
{
  return fmt::format("{}{:016X}{:016X}", TITLE_PREFIX, hash.high, hash.low);
}

void TextureReplacements::Reload(std::string_view serial)
{
  // An unchanged serial returns early, so a changed setting needs a direct call to FindTextures.
  if (serial == s_state.game_serial)
    return;
  s_state.game_serial = serial;
  s_state.game_folder = GameFolderName(serial);
  FindTextures();
}

void TextureReplacements::FindTextures()
{
  s_state.index.clear();
  if (g_settings.texture_replacements_enable_vram_write_replacements && !s_state.game_folder.empty())
  {
    BuildIndex();
    if (g_settings.texture_replacements_preload_textures)
      PreloadTextures();
  }

  // The set holds views into the index's strings, so the index must not change until the erase is
  // done. With replacements disabled the index is empty and the whole cache goes; otherwise images
  // still indexed are kept and need no second decode.
  std::unordered_set<std::string_view> indexed;
  for (const auto& [hash, path] : s_state.index)
    indexed.insert(path);
  std::erase_if(s_state.image_cache, [&](const auto& entry) { return !indexed.contains(entry.first); });
}

std::optional<std::string> TextureReplacements::GetVRAMReplacement(const VRAMWriteHash& hash)
{
  const auto it = s_state.index.find(hash);
  if (it == s_state.index.end())
    return std::nullopt;
  // Returns a copy, so the path outlives a rebuild of the index.
  return it->second;
}

const Image* TextureReplacements::LoadTexture(const std::string& path)
{
  if (const auto it = s_state.image_cache.find(path); it != s_state.image_cache.end())
    return &it->second;

  // Replacement files are user input: the decoders refuse images beyond Image's size limits.
  Image image;
  std::FILE* fp = FileSystem::OpenCFile(path.c_str(), "rb", nullptr);
  const bool loaded = fp && image.LoadFromFile(path.c_str(), fp);
  if (fp)
    std::fclose(fp);
  // Failures are not cached: the next request for this path tries the file again.
  if (!loaded)
  {
    ERROR_LOG("Failed to load '{}'", Path::GetFileName(path));
    return nullptr;
  }

  INFO_LOG("Loaded '{}': {}x{}", Path::GetFileName(path), image.GetWidth(), image.GetHeight());
  return &s_state.image_cache.emplace(path, std::move(image)).first->second;
}

bool TextureReplacements::ShouldDumpVRAMWrite(u32 width, u32 height)
{
  return g_settings.texture_replacements_dump_vram_writes &&
         static_cast<s64>(width) >= g_settings.texture_replacements_dump_vram_write_width_threshold &&
         static_cast<s64>(height) >= g_settings.texture_replacements_dump_vram_write_height_threshold;
}

void TextureReplacements::DumpVRAMWrite(u32 width, u32 height, const void* pixels)
{
  if (s_state.game_folder.empty())
    return;

  const std::string name = GetVRAMWriteTitle(HashVRAMWrite(width, height, pixels)) + ".png";
  const std::string folder = Path::Combine(Path::Combine(EmuFolders::Dumps, "textures"), s_state.game_folder);
  const std::string path = Path::Combine(folder, name);
  // The name carries the content hash, so an existing file already stands for these pixels.
  if (FileSystem::FileExists(path.c_str()))
    return;
  if (!FileSystem::DirectoryExists(folder.c_str()) && !FileSystem::CreateDirectory(folder.c_str(), false, nullptr))
    return;

  INFO_LOG("Dumping {}x{} VRAM write to '{}'", width, height, name);
  if (!GPU::WriteVRAMImage(path.c_str(), width, height, width * sizeof(u16), pixels,
                           g_settings.texture_replacements_dump_vram_write_force_alpha_channel))
  {
    ERROR_LOG("Failed to dump {}x{} VRAM write to '{}'", width, height, path);
  }
}

void TextureReplacements::Shutdown()
{
  // Frees the images behind every pointer from LoadTexture. Clearing the serial as well lets a
  // later Reload of the same game build the index again.
  s_state.image_cache.clear();
  s_state.index.clear();
  s_state.game_serial.clear();
  s_state.game_folder.clear();
}
