// The text an ImGui window drew, read back from its glyph quads, with the colour of each character.
#pragma once

#include "common/types.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace TestSupport {

// The visible glyphs of fonts by their top-left texture corner, which names them in a draw list.
using GlyphsByTextureCorner = std::map<std::pair<float, float>, const ImFontGlyph*>;
inline void AddGlyphsByTextureCorner(const ImFont* font, GlyphsByTextureCorner* glyphs)
{
  for (const ImFontGlyph& glyph : font->Glyphs)
  {
    if (glyph.Visible)
      glyphs->emplace(std::make_pair(glyph.U0, glyph.V0), &glyph);
  }
}

// Calls `fn(glyph, pen x, line top, colour)` for each glyph quad of the draw list, in drawing order.
template<typename F>
void ForEachDrawnGlyph(const ImDrawList* list, const GlyphsByTextureCorner& glyphs, F&& fn)
{
  for (const ImDrawVert& vertex : list->VtxBuffer)
  {
    const auto it = glyphs.find(std::make_pair(vertex.uv.x, vertex.uv.y));
    if (it != glyphs.end())
      fn(*it->second, vertex.pos.x - it->second->X0, vertex.pos.y - it->second->Y0, vertex.col);
  }
}

struct ImGuiDrawnText
{
  std::string text;
  std::vector<ImU32> colors; // one per character of text; 0 for the line breaks and spaces put in
};

// Each glyph's top-left texture corner names it; a gap wider than a glyph's advance is a space, a new
// baseline a new line.
inline ImGuiDrawnText ReadImGuiDrawnText(const char* title)
{
  ImGuiDrawnText out;
  const ImGuiWindow* window = ImGui::FindWindowByName(title);
  if (!window)
    return out;

  const ImFont* font = ImGui::GetIO().Fonts->Fonts[0];
  GlyphsByTextureCorner glyphs;
  AddGlyphsByTextureCorner(font, &glyphs);

  float line_y = -1.0f, next_x = 0.0f;
  ForEachDrawnGlyph(window->DrawList, glyphs, [&](const ImFontGlyph& glyph, float x, float y, ImU32 col) {
    if (y != line_y)
    {
      out.text.push_back('\n');
      out.colors.push_back(0);
    }
    else if (x > next_x + 1.0f)
    {
      out.text.push_back(' ');
      out.colors.push_back(0);
    }
    out.text.push_back(static_cast<char>(glyph.Codepoint));
    out.colors.push_back(col);
    line_y = y;
    next_x = x + glyph.AdvanceX;
  });
  return out;
}

// The lines of text a draw list holds in drawing order, with the top of each line's first glyph cell
// and its alpha; only glyphs of `font` (the atlas's first font when null). A text drawn over the same
// baseline to the left of the previous glyph starts a line of its own.
struct ImGuiDrawnLine
{
  std::string text;
  float x;
  float y;
  u8 alpha;
};
inline std::vector<ImGuiDrawnLine> ReadImGuiDrawListLines(const ImDrawList* list, const ImFont* font = nullptr)
{
  std::vector<ImGuiDrawnLine> lines;
  if (!font)
    font = ImGui::GetIO().Fonts->Fonts[0];
  GlyphsByTextureCorner glyphs;
  AddGlyphsByTextureCorner(font, &glyphs);
  float line_y = -1.0f, last_x = 0.0f;
  ForEachDrawnGlyph(list, glyphs, [&](const ImFontGlyph& glyph, float x, float y, ImU32 col) {
    if (lines.empty() || y != line_y || x < last_x)
      lines.push_back({{}, x, y, static_cast<u8>(col >> IM_COL32_A_SHIFT)});
    last_x = x;
    if (glyph.Codepoint < 0x80)
      lines.back().text.push_back(static_cast<char>(glyph.Codepoint));
    else
      lines.back().text += '?';
    line_y = y;
  });
  return lines;
}

} // namespace TestSupport
