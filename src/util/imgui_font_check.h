// Fonts are looked at with FreeType before an atlas takes them: Dear ImGui's builder asserts on a font
// that yields no glyph or a glyph it cannot draw, so a damaged or foreign file must not reach it.
#pragma once

#include "common/types.h"

#include <span>

class Error;

namespace ImGuiManager {

// True when FreeType opens the font and every character of `ranges` that the font maps loads and
// draws at `pixel_size`, and at least one does. `ranges` are 16-bit inclusive pairs ended by a 0, as
// Dear ImGui takes them; null means Basic Latin and Latin-1, Dear ImGui's default.
bool CheckFontData(std::span<const u8> data, float pixel_size, const u16* ranges, Error* error);

} // namespace ImGuiManager
