#include "util/imgui_font_check.h"

#include "common/error.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>

namespace ImGuiManager {
namespace {

// Dear ImGui's ranges when a font is added without any.
constexpr u16 DEFAULT_RANGES[] = {0x0020, 0x00FF, 0};

// What Dear ImGui's FreeType builder asks for by default: outlines, normal hinting.
constexpr FT_Int32 LOAD_FLAGS = FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_NORMAL;

struct Library
{
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  ~Library()
  {
    if (face)
      FT_Done_Face(face);
    if (library)
      FT_Done_FreeType(library);
  }
};

} // namespace

bool CheckFontData(std::span<const u8> data, float pixel_size, const u16* ranges, Error* error)
{
  Library ft;
  if (FT_Init_FreeType(&ft.library) != 0)
  {
    Error::SetStringView(error, "FreeType could not be started.");
    return false;
  }
  if (data.empty() ||
      FT_New_Memory_Face(ft.library, data.data(), static_cast<FT_Long>(data.size()), 0, &ft.face) != 0)
  {
    Error::SetStringView(error, "FreeType cannot open it as a font.");
    return false;
  }
  FT_Size_RequestRec request = {};
  request.type = FT_SIZE_REQUEST_TYPE_REAL_DIM;
  request.height = static_cast<FT_Long>(std::lround(std::max(pixel_size, 1.0f) * 64.0f));
  if (FT_Request_Size(ft.face, &request) != 0)
  {
    Error::SetStringFmt(error, "FreeType cannot size it to {} pixels.", pixel_size);
    return false;
  }

  // The builder asserts when a glyph's box, drawn or empty, cannot be placed in its texture, which is
  // 512 pixels wide at least and 32768 high at most: a glyph far larger than its size is damaged, and
  // the font's boxes together keep to a quarter of the largest texture, leaving room for the others.
  const u32 max_side = std::clamp(static_cast<u32>(pixel_size * 6.0f), 48u, 500u);
  constexpr u64 MAX_AREA = u64{4096} * 32768 / 4;
  u64 area = 0;
  u32 drawn = 0;
  for (const u16* range = ranges ? ranges : DEFAULT_RANGES; range[0] != 0 && range[1] != 0; range += 2)
  {
    for (u32 code_point = range[0]; code_point <= range[1]; code_point++)
    {
      const FT_UInt index = FT_Get_Char_Index(ft.face, code_point);
      // A glyph that does not load is left out by the builder, as an unmapped one is.
      if (index == 0 || FT_Load_Glyph(ft.face, index, LOAD_FLAGS) != 0)
        continue;
      const FT_GlyphSlot slot = ft.face->glyph;
      const auto drawable = [max_side](const FT_Bitmap& bitmap) {
        if (bitmap.width > max_side || bitmap.rows > max_side)
          return false;
        return bitmap.width == 0 || bitmap.rows == 0 || bitmap.pixel_mode == FT_PIXEL_MODE_GRAY ||
               bitmap.pixel_mode == FT_PIXEL_MODE_MONO;
      };
      if ((slot->format != FT_GLYPH_FORMAT_OUTLINE && slot->format != FT_GLYPH_FORMAT_BITMAP) ||
          FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0 || !drawable(slot->bitmap))
      {
        Error::SetStringFmt(error, "Its glyph for U+{:04X} cannot be drawn.", code_point);
        return false;
      }
      area += u64{slot->bitmap.width + 1} * (slot->bitmap.rows + 1);
      drawn++;
    }
  }
  if (drawn == 0)
  {
    Error::SetStringView(error, "It has no glyph for the characters asked for.");
    return false;
  }
  if (area > MAX_AREA)
  {
    Error::SetStringFmt(error, "Its glyphs cover {} pixels, more than an atlas holds.", area);
    return false;
  }
  return true;
}

} // namespace ImGuiManager
