// Font files as the Techno Drive printer and the interface take them: FreeType's look first, then
// Dear ImGui's FreeType atlas builder for what the look passed. The builder asserts on a font it cannot
// build (a glyph it cannot place, a font without glyphs), which ends the process. With
// VORLAX_FUZZ_SEED_DIR set, the program's own fonts are written there first.
#include "util/imgui_font_check.h"

#include "common/file_system.h"
#include "common/log.h"
#include "common/path.h"

#include <imgui.h>
#include <imgui_freetype.h>

#include <cstdint>
#include <cstdlib>
#include <span>

namespace {

// The printable ASCII characters and the kana, as a print job asks for them.
constexpr ImWchar RANGES[] = {0x0020, 0x007E, 0x3000, 0x30FF, 0};
constexpr float PIXELS = 24.0f;

void WriteSeeds(const std::string& folder)
{
  FileSystem::CreateDirectory(folder.c_str(), true, nullptr);
  for (const char* name : {"RobotoMono-Medium.ttf", "Roboto-Regular.ttf", "fa-solid-900.ttf", "promptfont.otf"})
    FileSystem::CopyFilePath(Path::Combine(VORLAX_FONT_SEED_DIR, name).c_str(), Path::Combine(folder, name).c_str(), true);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  Log::SetLogLevel(LOGLEVEL::None);
  if (const char* folder = std::getenv("VORLAX_FUZZ_SEED_DIR"); folder && *folder)
    WriteSeeds(folder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (!ImGuiManager::CheckFontData(std::span<const u8>(data, size), PIXELS, RANGES, nullptr))
    return 0;
  ImFontAtlas atlas;
  atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  ImFontConfig config;
  config.FontDataOwnedByAtlas = false;
  ImFont* font = atlas.AddFontFromMemoryTTF(const_cast<uint8_t*>(data), static_cast<int>(size), PIXELS, &config, RANGES);
  if (!font || !atlas.Build())
    return 0;
  // What passed the look yields glyphs.
  if (font->Glyphs.empty())
    std::abort();
  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  atlas.GetTexDataAsAlpha8(&pixels, &width, &height);
  return 0;
}
