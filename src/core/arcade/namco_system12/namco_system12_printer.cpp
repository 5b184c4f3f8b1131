// The Techno Drive printer's page: the glyph atlas of the job's characters, the two layout passes
// (measure, then draw) and the PNG file under the prints folder, made on a print thread.
#include "core/arcade/namco_system12/namco_system12_board.h"
#include "core/arcade/host_clock.h"
#include "core/arcade/namco_system12/namco_system12_printer.h"
#include "core/emu_folders.h"
#include "core/imgui_manager.h"

#include "util/image.h"
#include "util/imgui_font_check.h"

#include "common/error.h"
#include "common/file_system.h"
#include "common/log.h"
#include "common/path.h"

#include <imgui/imgui.h>
#include <imgui/imgui_freetype.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <fmt/format.h>
#include <iterator>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <utility>

// Prints a job's bytes to a greyscale PNG without holding up the thread that brings them.
// RenderTechnoDrivePrintPage copies the job, decodes the artwork and queues a task; a worker
// thread parses each task into items, gets a font atlas that covers its characters, runs the same
// layout twice on one page object and saves the pixels. The queue is shared under its mutex, while
// the cached atlas has no lock and belongs to the worker. FlushTechnoDrivePrints has to run before
// the program's statics are destroyed once a job was queued, because destroying a joinable
// std::thread terminates the process.
LOG_CHANNEL(NamcoSystem12);

namespace NamcoSystem12
{
namespace
{

constexpr s32 PAGE_WIDTH = 576;
// Bounds the pixel buffer: 16384 rows of 576 four-byte pixels are 36 MiB. A taller layout fails as
// a whole instead of being cut.
constexpr u32 MAX_PAGE_HEIGHT = 16384;
constexpr u32 WHITE = 0xFFFFFFFFu;
constexpr u8 INK_BLACK = 0;
constexpr u8 INK_WHITE = 255;
constexpr float FONT_PIXELS = 24.0f;
constexpr const char* FONT_RESOURCE = "fonts/NotoSansJP-Regular.ttf";
constexpr s32 LEFT = 24;
// The last column inside the frame, so both margins are 24 pixels wide; WRAP_COLUMN is one past
// it, and the 528 columns between hold 44 cells of 12.
constexpr s32 RIGHT = 551;
constexpr s32 WRAP_COLUMN = 552;
constexpr s32 TEXT_COLUMN = 40;
constexpr s32 TEXT_WRAP_COLUMN = 536;
constexpr u32 LINE = 24;

constexpr u32 HEAVY_HORIZONTAL = 0x2501;
constexpr u32 HEAVY_VERTICAL = 0x2503;

constexpr u8 CONTROL_PAGE = 0x12;
constexpr u8 CONTROL_TEXT = 0x11;
constexpr u8 PAGE_SECTION = 1;
constexpr u8 PAGE_SKILL_ROW = 2;

// The artwork: TIM images in the game's ROMs.
struct ArtworkSource
{
  // Picks the ROM the offset counts in: the banked ROM when true, the program ROM otherwise.
  bool banked;
  u32 offset;
  u32 width;
  u32 height;
};
constexpr std::array<ArtworkSource, 5> ARTWORK = {{
  {true, 0xC2792C, 256, 136},  // A: header, left
  {true, 0xC30550, 204, 121},  // B: header, right
  {false, 0x39510, 204, 210},  // C: 3 x 3 skill pictures of 68 x 70
  {false, 0x3E8FC, 68, 70},    // D: one picture
  {true, 0xC0FFA8, 168, 194},  // E: two strips
}};
// Indexes both ARTWORK and Artwork, so the order here must stay that of the table.
enum ArtworkIndex : u32
{
  ART_A,
  ART_B,
  ART_C,
  ART_D,
  ART_E,
};
using Artwork = std::array<std::optional<TIMImage>, ARTWORK.size()>;

// The font atlas of a set of characters; a job that needs no other characters of the same font
// file reuses it, which draws the same pixels (each glyph's rectangle is rasterised on its own).
struct FontAtlas
{
  std::string path;
  s64 file_size = 0;
  s64 file_time_ns = 0;
  u64 file_inode = 0;
  // std::includes and std::set_union read this list, and both need it sorted.
  std::vector<ImWchar> glyphs; // sorted, unique
  ImVector<ImWchar> ranges;
  // Declared before the atlas so that it is destroyed after it; the atlas holds a plain pointer to
  // these bytes.
  std::vector<u8> font_data; // the file's bytes, which the atlas reads
  ImFontAtlas atlas;
  ImFont* font = nullptr;
  // One coverage byte per texel, in memory the atlas owns; it is valid only as long as this object
  // lives.
  const u8* texture = nullptr;
  s32 texture_width = 0;
  s32 texture_height = 0;
};

struct State
{
  // Null until the first build and after a failed one. Worker threads follow one another and hand
  // it on through the queue's mutex.
  std::unique_ptr<FontAtlas> atlas;
};
State s_state;

s32 Round(float v)
{
  // Rounds halves upwards for negative values too: 2.5 gives 3 and -1.5 gives -1. A bare cast
  // would cut towards zero and shift boxes that start left of or above the pen.
  return static_cast<s32>(std::floor(v + 0.5f));
}

// Width of a built-in text character: one for ASCII and half-width katakana.
u32 CharacterWidth(u32 code_point)
{
  // Counted in cells of 12 pixels. Whatever lies outside the two ranges takes two cells, accented
  // Latin letters included.
  return (code_point < 0x80 || (code_point >= 0xFF61 && code_point <= 0xFF9F)) ? 1 : 2;
}

u32 TextWidth(std::u16string_view text)
{
  u32 width = 0;
  for (const char16_t c : text)
    width += 12 * CharacterWidth(c);
  return width;
}

u32 Channel5(u16 value, u32 shift)
{
  return (value >> shift) & 31;
}

// Pictures: darker for brighter colours; header artwork: the colour's luminance.
u8 PictureGrey(u16 value)
{
  // The brightest of the three channels decides: 31 gives 0 (black), 16 gives 255 - 131 = 124 and
  // 0 gives 255.
  const u32 m = std::max({Channel5(value, 0), Channel5(value, 5), Channel5(value, 10)});
  return static_cast<u8>(255 - m * 255 / 31);
}
u8 LuminanceGrey(u16 value)
{
  const auto c8 = [value](u32 shift) { return Channel5(value, shift) * 255 / 31; };
  // The weights add up to 256, so full white comes out as exactly 255 and the result fits a byte.
  return static_cast<u8>((77 * c8(0) + 150 * c8(5) + 29 * c8(10)) / 256);
}

// Fonts larger than this are not read: no font the printer can use comes near it.
constexpr s64 MAX_FONT_FILE_SIZE = 64 * 1024 * 1024;

s64 ModificationTimeNs(const struct stat& st)
{
  // Nanoseconds let AcquireAtlas notice a file rewritten within the same second, where the file
  // system records them.
  return static_cast<s64>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

// Built with FreeType, as the interface's atlas is, after FreeType has drawn every glyph asked for:
// Dear ImGui's builder asserts on a font that yields none.
std::unique_ptr<FontAtlas> BuildAtlas(const std::string& path, const struct stat& st, std::vector<ImWchar> glyphs)
{
  auto atlas = std::make_unique<FontAtlas>();
  atlas->path = path;
  atlas->file_size = static_cast<s64>(st.st_size);
  atlas->file_time_ns = ModificationTimeNs(st);
  atlas->file_inode = static_cast<u64>(st.st_ino);
  atlas->glyphs = std::move(glyphs);
  ImFontGlyphRangesBuilder builder;
  for (const ImWchar c : atlas->glyphs)
    builder.AddChar(c);
  // Merges the characters into zero-terminated pairs of first and last code point. Dear ImGui
  // keeps only the pointer until the atlas is built, hence a member and not a local.
  builder.BuildRanges(&atlas->ranges);

  Error error;
  std::optional<HeapByteArray> data;
  // Type and size are checked before reading. In both refusals data stays empty and error holds
  // the reason, so the condition below goes straight to the log without calling CheckFontData.
  if (!S_ISREG(st.st_mode))
    Error::SetStringView(&error, "It is not a regular file.");
  else if (st.st_size <= 0 || st.st_size > MAX_FONT_FILE_SIZE)
    Error::SetStringFmt(&error, "Its size {} is not that of a font.", static_cast<s64>(st.st_size));
  else
    data = FileSystem::ReadBinaryFile(path.c_str(), &error);
  if (!data || !ImGuiManager::CheckFontData(std::span<const u8>(data->data(), data->size()), FONT_PIXELS,
                                            reinterpret_cast<const u16*>(atlas->ranges.Data), &error))
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Warning, "SaveTechnoDrivePrintJob", "System12 Techno Drive printer font '{}' refused: {}",
                       path, error.GetDescription());
    return nullptr;
  }
  // The bytes must outlive this function, as data is a local; the size limit above also keeps the
  // cast to int below in range.
  atlas->font_data.assign(data->begin(), data->end());

  atlas->atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  ImFontConfig config;
  config.FontNo = 0;
  // Otherwise the atlas would free the vector's buffer itself, and it would be released twice.
  config.FontDataOwnedByAtlas = false;
  atlas->font = atlas->atlas.AddFontFromMemoryTTF(atlas->font_data.data(), static_cast<int>(atlas->font_data.size()),
                                                  FONT_PIXELS, &config, atlas->ranges.Data);
  if (!atlas->font || !atlas->atlas.Build())
    return nullptr;
  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  atlas->atlas.GetTexDataAsAlpha8(&pixels, &width, &height);
  if (!pixels || width <= 0 || height <= 0 || !atlas->font->IsLoaded())
    return nullptr;
  atlas->texture = pixels;
  atlas->texture_width = width;
  atlas->texture_height = height;
  return atlas;
}

// The atlas for these characters of the font file, built again only when it lacks some of them or
// the file changed.
const FontAtlas* AcquireAtlas(const std::string& path, std::vector<ImWchar> glyphs)
{
  // The glyphs must arrive sorted and unique. The returned pointer belongs to s_state and holds
  // only until a later call builds again.
  struct stat st;
  if (::stat(path.c_str(), &st) != 0)
    return nullptr;
  std::unique_ptr<FontAtlas>& cached = s_state.atlas;
  const bool same_file = cached && cached->path == path && cached->file_size == static_cast<s64>(st.st_size) &&
                         cached->file_time_ns == ModificationTimeNs(st) &&
                         cached->file_inode == static_cast<u64>(st.st_ino);
  if (same_file && std::includes(cached->glyphs.begin(), cached->glyphs.end(), glyphs.begin(), glyphs.end()))
    return cached.get();
  // Growing the set keeps alternating jobs from rebuilding each time: a cache of {A, B} asked for
  // {B, C} becomes {A, B, C}. For another or a changed file the old set is dropped.
  if (same_file)
  {
    std::vector<ImWchar> all;
    std::set_union(cached->glyphs.begin(), cached->glyphs.end(), glyphs.begin(), glyphs.end(),
                   std::back_inserter(all));
    glyphs = std::move(all);
  }
  // A failed build leaves the cache empty, so the next job tries again with its own characters.
  cached = BuildAtlas(path, st, std::move(glyphs));
  return cached.get();
}

// One page: the layout state of a pass and, in the drawing pass, the pixels.
class TechnoDrivePage
{
public:
  // Keeps references only: font, artwork and items must outlive the page.
  TechnoDrivePage(const FontAtlas& font, const Artwork& artwork, const std::vector<TechnoDrivePrintItem>& items)
    : m_font(font), m_artwork(artwork), m_items(items), m_text(GetTechnoDriveText())
  {
  }

  // Call with false first, then with true: the drawing pass sizes its buffer from the height the
  // measuring pass left. Returns false when the page is too tall.
  bool LayoutTechnoDrivePage(bool draw);
  u32 GetHeight() const { return m_page_height; }
  std::vector<u32> TakePixels() { return std::move(m_pixels); }

private:
  bool Touch(s32 bottom_row);
  void SetGrey(s32 x, s32 y, u8 grey);
  u8 GetGrey(s32 x, s32 y) const;
  void Fill(s32 x0, s32 y0, s32 x1, s32 y1, u8 grey);

  const ImFontGlyph* Glyph(u32 code_point) const;
  void DrawTechnoDriveGlyph(u32 code_point, s32 x, s32 y, s32 scale, bool invert);
  void DrawTechnoDriveText2x(std::u16string_view text, s32 x, s32 y);
  void DrawText(std::u16string_view text, s32 x, s32 y, s32 scale, bool invert);
  void DrawTechnoDrivePicture(const TIMImage& image, u32 cell_column, u32 cell_row, s32 x, s32 y);
  void DrawImage(const TIMImage& image, s32 x, s32 y);
  void DrawStrip(const TIMImage& image, u32 first_row, s32 x, s32 y);
  void DrawTechnoDriveBand(std::u16string_view title);
  void DrawRatingMark(u32 parameter);

  void Character(const TechnoDrivePrintItem& item);
  void FirstRatingLineCharacter(const TechnoDrivePrintItem& item);
  void PlaceGlyph(u32 code_point, s32 advance, s32 scale, s32 row_offset);
  void PageCommand(u8 p1, u8 p2);
  void Section(u8 command);
  void SkillRow(u8 skill);
  void AnalysisText(u8 d, u8 g);
  void TrainingText(u8 p1, u8 g);
  void SetText(std::initializer_list<std::u16string_view> parts);

  const FontAtlas& m_font;
  const Artwork& m_artwork;
  const std::vector<TechnoDrivePrintItem>& m_items;
  const TechnoDriveText& m_text;

  bool m_draw = false;
  std::vector<u32> m_pixels;
  // Taken from the measuring pass; SetGrey clips against it, so it must match the size of
  // m_pixels.
  s32 m_rows = 0; // rows of m_pixels

  s32 m_x = 0;
  s32 m_y = 0;
  u32 m_page_height = 0;
  // Once false it stays false for the rest of the pass, and Touch then refuses further drawing.
  bool m_ok = true;
  // True from section command 3 to command 8. It changes line spacing, indent and the way
  // characters are drawn.
  bool m_overall = false;
  // Line feeds since the overall rating began; zero selects the tall first line.
  u32 m_overall_lines = 0;
  bool m_analysis = false;
  bool m_training = false;
  // Top row of the overall rating's band, kept so that command 8 can draw the frame's sides down
  // from it.
  s32 m_band_start = 0;
  // Three bits per skill, one for each advice already printed; the skill number is the index, so
  // element 0 stays unused.
  std::array<u8, TechnoDriveText::SKILLS + 1> m_used_advice = {};
};

// Grows the page to include this row: row 99 gives a height of 100. Drawing methods call it before
// they look at m_draw, so both passes reach the same height. Row 16383 is the last one accepted,
// and a negative row changes nothing.
bool TechnoDrivePage::Touch(s32 bottom_row)
{
  if (bottom_row < 0)
    return m_ok;
  if (static_cast<u32>(bottom_row) >= MAX_PAGE_HEIGHT)
    m_ok = false;
  else
    m_page_height = std::max(m_page_height, static_cast<u32>(bottom_row) + 1);
  return m_ok;
}

void TechnoDrivePage::SetGrey(s32 x, s32 y, u8 grey)
{
  // Clips silently, so callers may draw across the page's edges. The multiplication copies the
  // grey into three bytes under full alpha: 0x80 becomes 0xFF808080.
  if (x >= 0 && x < PAGE_WIDTH && y >= 0 && y < m_rows)
    m_pixels[static_cast<size_t>(y) * PAGE_WIDTH + x] = 0xFF000000u + grey * 0x010101u;
}

u8 TechnoDrivePage::GetGrey(s32 x, s32 y) const
{
  // The colour bytes are equal, so the lowest one is the grey. There is no bounds check; the
  // caller clips first.
  return static_cast<u8>(m_pixels[static_cast<size_t>(y) * PAGE_WIDTH + x]);
}

void TechnoDrivePage::Fill(s32 x0, s32 y0, s32 x1, s32 y1, u8 grey)
{
  // Both corners are inclusive. An empty column range paints nothing but still counts y1 towards
  // the height.
  if (!Touch(y1) || !m_draw)
    return;
  for (s32 y = y0; y <= y1; y++)
  {
    for (s32 x = x0; x <= x1; x++)
      SetGrey(x, y, grey);
  }
}

const ImFontGlyph* TechnoDrivePage::Glyph(u32 code_point) const
{
  // Larger code points go to the fallback glyph because the cast to ImWchar would cut them:
  // U+1F600 would be looked up as U+F600. The result can be null, which callers check.
  return (code_point <= 0xFFFF) ? m_font.font->FindGlyph(static_cast<ImWchar>(code_point)) :
                                  m_font.font->FallbackGlyph;
}

// The atlas rectangle by nearest sampling onto the glyph box, each pixel taking the larger of its
// texel and the texel's left neighbour as coverage.
void TechnoDrivePage::DrawTechnoDriveGlyph(u32 code_point, s32 x, s32 y, s32 scale, bool invert)
{
  const ImFontGlyph* glyph = Glyph(code_point);
  if (!glyph)
    return;
  const float s = static_cast<float>(scale);
  const s32 px0 = x + Round(glyph->X0 * s), px1 = x + Round(glyph->X1 * s);
  const s32 py0 = y + Round(glyph->Y0 * s), py1 = y + Round(glyph->Y1 * s);
  // A box without area neither counts towards the height nor paints. Touch stands before m_draw so
  // that the measuring pass records the glyph's last row.
  if (px1 <= px0 || py1 <= py0 || !Touch(py1 - 1) || !m_draw)
    return;
  const s32 w = m_font.texture_width, h = m_font.texture_height;
  // The atlas stores texture coordinates as fractions; this turns them back into whole texels.
  const s32 ax0 = static_cast<s32>(glyph->U0 * w + 0.5f), ax1 = static_cast<s32>(glyph->U1 * w + 0.5f);
  const s32 ay0 = static_cast<s32>(glyph->V0 * h + 0.5f), ay1 = static_cast<s32>(glyph->V1 * h + 0.5f);
  const s32 tw = px1 - px0, th = py1 - py0, sw = ax1 - ax0, sh = ay1 - ay0;
  if (sw <= 0 || sh <= 0)
    return;
  const u8 ink = invert ? INK_WHITE : INK_BLACK;
  for (s32 j = 0; j < th; j++)
  {
    const s32 py = py0 + j;
    // Maps the page row back to an atlas row: at double scale, with th = 2 * sh, row 5 reads atlas
    // row 2. The clamp keeps the read inside the texture.
    const s32 sy = std::clamp(ay0 + j * sh / th, 0, h - 1);
    if (py < 0 || py >= m_rows)
      continue;
    for (s32 i = 0; i < tw; i++)
    {
      const s32 px = px0 + i;
      if (px < 0 || px >= PAGE_WIDTH)
        continue;
      const s32 sx = std::clamp(ax0 + i * sw / tw, 0, w - 1);
      const u8* row = m_font.texture + static_cast<size_t>(sy) * w;
      // Thickens strokes by one texel to the right: coverages 0, 200, 0 become 0, 200, 200. Column
      // 0 has no left neighbour and uses its own value.
      const u32 a = std::max(row[sx], sx > 0 ? row[sx - 1] : u8{0});
      const u32 old = GetGrey(px, py);
      // Blends the ink over what is already there: black at coverage 102 on white leaves 153, and
      // white at 102 on black gives 102. This is why a band must be filled before its title.
      SetGrey(px, py, static_cast<u8>((ink * a + (255 - a) * old) / 255));
    }
  }
}

void TechnoDrivePage::DrawText(std::u16string_view text, s32 x, s32 y, s32 scale, bool invert)
{
  for (const char16_t c : text)
  {
    DrawTechnoDriveGlyph(c, x, y, scale, invert);
    // The pen moves by fixed cells and not by the font's own advance, which keeps the result in
    // step with TextWidth.
    x += static_cast<s32>(12 * CharacterWidth(c)) * scale;
  }
}

void TechnoDrivePage::DrawTechnoDriveText2x(std::u16string_view text, s32 x, s32 y)
{
  DrawText(text, x, y, 2, false);
}

// One 68 x 70 cell drawn 37 x 40 by nearest sampling; value 0 is transparent.
void TechnoDrivePage::DrawTechnoDrivePicture(const TIMImage& image, u32 cell_column, u32 cell_row, s32 x, s32 y)
{
  constexpr u32 CELL_W = 68, CELL_H = 70, OUT_W = 37, OUT_H = 40;
  if (!Touch(y + OUT_H - 1) || !m_draw)
    return;
  for (u32 r = 0; r < OUT_H; r++)
  {
    for (u32 i = 0; i < OUT_W; i++)
    {
      // The last samples stay within the cell: column 36 reads 36 * 68 / 37 = 66 and row 39 reads
      // 39 * 70 / 40 = 68.
      const u16 v = image.At(cell_column * CELL_W + i * CELL_W / OUT_W, cell_row * CELL_H + r * CELL_H / OUT_H);
      if (v != 0)
        SetGrey(x + static_cast<s32>(i), y + static_cast<s32>(r), PictureGrey(v));
    }
  }
}

void TechnoDrivePage::DrawImage(const TIMImage& image, s32 x, s32 y)
{
  if (!Touch(y + static_cast<s32>(image.height) - 1) || !m_draw)
    return;
  for (u32 r = 0; r < image.height; r++)
  {
    for (u32 i = 0; i < image.width; i++)
    {
      const u16 v = image.At(i, r);
      // Only the value 0 is transparent. 0x8000 has the same colour bits but is drawn, here as
      // black.
      if (v != 0)
        SetGrey(x + static_cast<s32>(i), y + static_cast<s32>(r), LuminanceGrey(v));
    }
  }
}

// Rows first_row to first_row + 54 of image E drawn 252 x 83.
void TechnoDrivePage::DrawStrip(const TIMImage& image, u32 first_row, s32 x, s32 y)
{
  constexpr u32 OUT_W = 252, OUT_H = 83, SRC_W = 168, SRC_ROWS = 55;
  if (!Touch(y + OUT_H - 1) || !m_draw)
    return;
  for (u32 i = 0; i < OUT_H; i++)
  {
    for (u32 j = 0; j < OUT_W; j++)
    {
      // Shrinks or enlarges by integer division: output column 251 reads 167 and output row 82
      // reads first_row + 54, the last of each range.
      const u16 v = image.At(j * SRC_W / OUT_W, first_row + i * SRC_ROWS / OUT_H);
      if (v != 0)
        SetGrey(x + static_cast<s32>(j), y + static_cast<s32>(i), PictureGrey(v));
    }
  }
}

void TechnoDrivePage::DrawTechnoDriveBand(std::u16string_view title)
{
  Fill(LEFT, m_y, RIGHT, m_y + 29, INK_BLACK);
  const s32 width = static_cast<s32>(TextWidth(title));
  // Centres the title: eight two-cell characters are 192 pixels wide and start at 192. A title
  // wider than the page starts at the margin instead of at a negative column. The pen is left
  // alone; Section moves it.
  const s32 x = (width > PAGE_WIDTH) ? LEFT : (PAGE_WIDTH - width) / 2;
  DrawText(title, x, m_y + 2, 1, true);
}

void TechnoDrivePage::DrawRatingMark(u32 parameter)
{
  const s32 top = m_y + 4;
  if (!Touch(top + 15) || !m_draw)
    return;
  for (s32 a = -8; a <= 7; a++)
  {
    for (s32 b = -8; b <= 7; b++)
    {
      const s32 column = m_x + b + 8;
      // Squared distances in a 16 x 16 box: n from its centre, p from a point four rows above the
      // centre, q from one four rows below.
      const s32 n = a * a + b * b, p = b * b + (a + 4) * (a + 4), q = b * b + (a - 4) * (a - 4);
      // A disc of radius 7 cut off on the right by the parameter: 1 keeps it whole, 2 keeps b < 4,
      // 3 the left half and 4 only b < -4. Within it, n > 35 is the outline; inside that, the q
      // circle is black with a white dot, the p circle white with a black dot, and the rest is
      // black on the right half only.
      const bool black = n <= 49 && b < 12 - 4 * static_cast<s32>(parameter) &&
                         (n > 35 || (q >= 3 && (p < 3 || q < 17 || (b >= 0 && p >= 17))));
      if (black && column <= RIGHT)
        SetGrey(column, top + a + 8, INK_BLACK);
    }
  }
}

bool TechnoDrivePage::LayoutTechnoDrivePage(bool draw)
{
  m_draw = draw;
  if (draw)
  {
    // Read before the reset below: this is still the height of the previous pass, and drawing
    // without measuring first would give zero rows.
    m_rows = static_cast<s32>(m_page_height);
    m_pixels.assign(static_cast<size_t>(m_rows) * PAGE_WIDTH, WHITE);
  }
  m_x = LEFT;
  m_y = 12;
  m_page_height = 0;
  m_ok = true;
  m_overall = m_analysis = m_training = false;
  m_overall_lines = 0;
  m_band_start = 0;
  m_used_advice = {};

  for (const TechnoDrivePrintItem& item : m_items)
  {
    if (item.IsLineFeed())
    {
      // The first line of the overall rating holds pictures and double-size characters, so it
      // takes 54 rows; other lines take 24.
      m_y += (m_overall && m_overall_lines == 0) ? 54 : static_cast<s32>(LINE);
      m_x = m_overall ? 42 : LEFT;
      if (m_overall)
        m_overall_lines++;
    }
    else if (item.width != 0)
    {
      Character(item);
    }
    else if (item.control == CONTROL_PAGE)
    {
      PageCommand(item.p1, item.p2);
    }
    else if (item.control == CONTROL_TEXT)
    {
      // The two modes exclude each other, so a code outside 1 to 15 prints nothing during the
      // analysis.
      if (m_analysis && item.p1 >= 1 && item.p1 <= 15)
        AnalysisText(item.p1, item.p2);
      else if (m_training)
        TrainingText(item.p1, item.p2);
    }
    if (!m_ok)
      return false;
  }
  // Leaves a bottom margin under the last pen position. A job without items still gives a page of
  // 12 + 32 = 44 rows.
  Touch(m_y + 31);
  return m_ok;
}

void TechnoDrivePage::PlaceGlyph(u32 code_point, s32 advance, s32 scale, s32 row_offset)
{
  // An advance that ends exactly at 552 still fits: 24 pixels from column 528 stay on the line,
  // from 540 they wrap.
  if (m_x + advance > WRAP_COLUMN)
  {
    m_x = LEFT;
    m_y += LINE;
  }
  DrawTechnoDriveGlyph(code_point, m_x, m_y + row_offset, scale, false);
  m_x += advance;
}

void TechnoDrivePage::Character(const TechnoDrivePrintItem& item)
{
  const s32 advance = static_cast<s32>(12 * item.width);
  if (item.code_point == HEAVY_HORIZONTAL)
  {
    // A one-pixel rule replaces the glyph, so neighbouring ones join without gaps. It does not
    // wrap; it is clipped at the page's edge while the pen moves on, and the next ordinary
    // character then wraps.
    Fill(m_x, m_y + 12, std::min(m_x + advance, PAGE_WIDTH) - 1, m_y + 12, INK_BLACK);
    m_x += advance;
    return;
  }
  // Skipped without moving the pen, because section command 8 draws the frame's sides as
  // continuous lines.
  if (item.code_point == HEAVY_VERTICAL && m_overall)
    return;
  const bool escape = item.control == TechnoDrivePrintReader::ESC_CHARACTER;
  if (escape && item.p1 >= 1 && item.p1 <= 4 && m_overall && m_overall_lines > 0)
  {
    DrawRatingMark(item.p1);
    m_x += 24;
    return;
  }
  if (m_overall && m_overall_lines == 0)
  {
    FirstRatingLineCharacter(item);
    return;
  }
  PlaceGlyph(item.code_point, advance, 1, 0);
}

// The first line of the overall rating: pictures, large figures and the rest lowered.
void TechnoDrivePage::FirstRatingLineCharacter(const TechnoDrivePrintItem& item)
{
  if (item.control == TechnoDrivePrintReader::ESC_CHARACTER && item.p1 >= 8 && item.p1 <= 17)
  {
    const u32 p = item.p1;
    // Code 8 is the single picture; 9 to 17 are the 3 x 3 sheet read row by row, so 14 is column
    // 2, row 1. If the artwork is absent, the item's own character is drawn at double size.
    const std::optional<TIMImage>& image = m_artwork[p == 8 ? ART_D : ART_C];
    if (image)
      DrawTechnoDrivePicture(*image, p == 8 ? 0 : (p - 9) % 3, p == 8 ? 0 : (p - 9) / 3, m_x, m_y);
    else
      DrawTechnoDriveText2x(std::u16string(1, static_cast<char16_t>(item.code_point)), m_x, m_y);
    // The picture's 37 columns and one of space.
    m_x += 38;
    m_overall_lines = 0;
    return;
  }
  if (item.code_point == '%' || item.code_point == '.')
  {
    const ImFontGlyph* glyph = Glyph(item.code_point);
    const s32 twice = glyph ? static_cast<s32>(2.0f * glyph->AdvanceX) : 0;
    // Takes the wider of the doubled cell and the doubled font advance, so a glyph wider than its
    // cell does not run into the next character.
    PlaceGlyph(item.code_point, std::max(static_cast<s32>(24 * item.width), twice), 2, 0);
    return;
  }
  // Lowered by 14 rows to stand near the foot of the taller pictures and characters on this line.
  PlaceGlyph(item.code_point, static_cast<s32>(12 * item.width), 1, 14);
}

void TechnoDrivePage::PageCommand(u8 p1, u8 p2)
{
  if (p1 == PAGE_SECTION)
    Section(p2);
  else if (p1 == PAGE_SKILL_ROW && p2 >= 1 && p2 <= TechnoDriveText::SKILLS)
    SkillRow(p2);
}

void TechnoDrivePage::Section(u8 command)
{
  switch (command)
  {
    case 1:
      // The halves are used only together. A covers columns 58 to 313 and B starts at 314; with B
      // 15 rows lower, 121 + 15 = 136 makes both end on the same row.
      if (m_artwork[ART_A] && m_artwork[ART_B])
      {
        DrawImage(*m_artwork[ART_A], 58, m_y);
        DrawImage(*m_artwork[ART_B], 314, m_y + 15);
        m_y += 144;
      }
      else
      {
        DrawText(m_text.header_title, 204, m_y, 1, false);
        m_y += 32;
      }
      DrawText(m_text.subtitle, 180, m_y, 1, false);
      m_y += 30;
      m_x = LEFT;
      return;
    case 2:
    case 3:
    case 4:
    case 5:
    {
      // Saved before the pen moves, since the frame of the overall rating starts from the band.
      const s32 band_top = m_y;
      DrawTechnoDriveBand(m_text.section_titles[command - 2]);
      m_y += 36;
      m_x = LEFT;
      if (command == 3)
      {
        m_overall = true;
        m_band_start = band_top;
        m_overall_lines = 0;
        m_x = 54;
      }
      else if (command == 4)
      {
        m_analysis = true;
        m_training = false;
      }
      else if (command == 5)
      {
        m_training = true;
        m_analysis = false;
      }
      return;
    }
    case 6:
      m_y += 12;
      if (m_artwork[ART_E])
      {
        // Two strips of 252 columns side by side, 36 to 287 and 288 to 539, which leaves 36
        // columns free on either side.
        DrawStrip(*m_artwork[ART_E], 3, 36, m_y);
        DrawStrip(*m_artwork[ART_E], 99, 288, m_y);
      }
      else
      {
        DrawText(m_text.namco, 198, m_y, 3, false);
      }
      m_y += 100;
      return;
    case 8:
      // Closes the overall rating's frame: the sides start right under the 30-row band and end at
      // the bottom line on the current row.
      Fill(LEFT, m_band_start + 30, LEFT, m_y, INK_BLACK);
      Fill(RIGHT, m_band_start + 30, RIGHT, m_y, INK_BLACK);
      Fill(LEFT, m_y, RIGHT, m_y, INK_BLACK);
      m_y += 12;
      m_x = LEFT;
      m_overall = false;
      return;
    default:
      return;
  }
}

void TechnoDrivePage::SkillRow(u8 skill)
{
  Fill(LEFT, m_y, RIGHT, m_y + 27, INK_BLACK);
  // Painted over the black bar, so the order matters: what remains black holds the group name in
  // white, and the white box holds the skill name in black.
  Fill(120, m_y + 2, 549, m_y + 25, INK_WHITE);
  // Groups repeat every three skills: skill 5 is in group index 1.
  DrawText(m_text.group_names[(skill - 1) % 3], 46, m_y + 2, 1, true);
  DrawText(m_text.skill_names[skill - 1], 134, m_y + 2, 1, false);
  m_y += 32;
}

// Text set from column 40, wrapping at line feeds and before column 536.
void TechnoDrivePage::SetText(std::initializer_list<std::u16string_view> parts)
{
  m_x = TEXT_COLUMN;
  for (const std::u16string_view part : parts)
  {
    for (const char16_t c : part)
    {
      if (c == u'\n')
      {
        m_y += LINE;
        m_x = TEXT_COLUMN;
        continue;
      }
      const s32 advance = static_cast<s32>(12 * CharacterWidth(c));
      // From column 40, twenty two-cell characters reach 520; the next would end at 544 and wraps.
      if (m_x + advance > TEXT_WRAP_COLUMN)
      {
        m_y += LINE;
        m_x = TEXT_COLUMN;
      }
      DrawTechnoDriveGlyph(c, m_x, m_y, 1, false);
      m_x += advance;
    }
  }
  // Leaves the pen on a new line at the page margin, so texts follow each other without a line
  // feed in the job.
  m_y += LINE;
  m_x = LEFT;
}

void TechnoDrivePage::AnalysisText(u8 d, u8 g)
{
  u32 e = 0;
  if (d == 2 || d == 3 || d == 5 || d == 7)
    e = g;
  else if (d == 6 && g >= 1 && g <= 45)
    e = (g - 1) / 3 + 1;
  // Catches unknown kinds, where e is still 0, as well as skills out of range, before e and g
  // index the tables. Past this point g is at least 1, so g - 1u cannot wrap.
  if (e < 1 || e > TechnoDriveText::SKILLS)
  {
    SetText({m_text.fallback_comment});
    return;
  }
  if (d == 6 && e == 2)
  {
    SetText({m_text.courage_comment});
    return;
  }
  const std::u16string_view name = m_text.skill_names[e - 1];
  if (d == 5)
  {
    SetText({m_text.strength_open, name, m_text.strength_close});
    return;
  }
  SetText({m_text.weakness_open, name, m_text.weakness_close, m_text.advice[(e - 1) * 3 + (g - 1u) % 3]});
}

// The next advice of the skill not printed yet on this page, from the one the code asks for.
void TechnoDrivePage::TrainingText(u8 p1, u8 g)
{
  // Codes 17 to 31 carry skills 1 to 15 in their low four bits. A zero g is ignored because g - 1u
  // would wrap.
  if (p1 < 17 || p1 > 31 || g == 0)
    return;
  const u32 skill = p1 & 15;
  u32 j = (g - 1u) % 3;
  u8& used = m_used_advice[skill];
  // With all three bits set the search below would never end, so the requested advice is then
  // repeated. Otherwise, g = 2 asked for three times prints advice 1, 2 and 0.
  if (used != 7)
  {
    while (used & (1u << j))
      j = (j + 1) % 3;
  }
  used |= static_cast<u8>(1u << j);
  SetText({m_text.advice[(skill - 1) * 3 + j]});
  m_y += LINE;
}

void ShowOSD(std::string_view text, float seconds)
{
  ImGuiManager::ShowKeyedOSDMessage("", text, seconds);
}

void ReportRenderFailure(size_t job_size)
{
  NAMED_FUNCTION_LOG(LOGLEVEL::Warning, "SaveTechnoDrivePrintJob",
                     "System12 Techno Drive printer failed to render {} bytes", job_size);
  ShowOSD("Techno Drive printer failed to render page.", 15.0f);
}

void SaveTechnoDrivePrintJob(const std::string& data_root, s64 now, u32 height, std::vector<u32> pixels)
{
  const std::string prints = Path::Combine(data_root, "prints");
  const std::string folder = Path::Combine(prints, "technodr");
  Error error;
  if (!FileSystem::CreateDirectory(prints.c_str(), false, &error) ||
      !FileSystem::CreateDirectory(folder.c_str(), false, &error))
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Warning, "SaveTechnoDrivePrintJob",
                       "System12 Techno Drive printer failed to create '{}' ({})", folder, error.GetDescription());
    ShowOSD("Techno Drive printer failed to create output directory.", 15.0f);
    return;
  }

  const std::string base = Path::Combine(folder, fmt::format("technodr_{}", now));
  std::string path = base + ".png";
  // Jobs with the same time do not overwrite each other: technodr_5.png is followed by
  // technodr_5_1.png and technodr_5_2.png.
  for (u32 n = 1; FileSystem::FileExists(path.c_str()); n++)
    path = fmt::format("{}_{}.png", base, n);

  Image image;
  image.SetPixels(static_cast<u32>(PAGE_WIDTH), height, std::move(pixels));
  FileSystem::AtomicFile file = FileSystem::CreateAtomicFile(path, "wb", nullptr);
  if (!file || !image.SaveToFile(path.c_str(), file.get(), 85) || !FileSystem::CommitAtomicFile(file, nullptr))
  {
    if (file)
      FileSystem::DiscardAtomicFile(file);
    NAMED_FUNCTION_LOG(LOGLEVEL::Warning, "SaveTechnoDrivePrintJob", "System12 Techno Drive printer failed to save '{}'",
                       path);
    ShowOSD("Techno Drive printer failed to save page.", 15.0f);
    return;
  }
  INFO_LOG("System12 Techno Drive print saved: {}", path);
  ShowOSD(fmt::format("Print saved: {}", path), 5.0f);
}

// A job as the emulation thread hands it to the print thread: the bytes, the artwork decoded from
// the board's ROMs, and the font, folder and time of the job.
struct PrintTask
{
  std::vector<u8> job;
  Artwork artwork;
  std::string font_path;
  std::string data_root;
  s64 time = 0;
};

// Renders and saves one job; problems are logged and shown.
void PrintPage(PrintTask& task)
{
  std::vector<TechnoDrivePrintItem> items;
  // Requested for every job; '?' is among the characters Dear ImGui tries as its fallback glyph.
  std::vector<ImWchar> glyphs = {u' ', u'?'};
  {
    TechnoDrivePrintReader reader(task.job);
    size_t position = 0;
    TechnoDrivePrintItem item;
    while (reader.Next(position, item))
    {
      items.push_back(item);
      // Zero-width items are commands and need no glyph; code points beyond 16 bits get the
      // fallback glyph.
      if (item.width != 0 && item.code_point <= 0xFFFF)
        glyphs.push_back(static_cast<ImWchar>(item.code_point));
    }
  }
  // The built-in texts are added whether the job uses them or not, so the sets of two jobs differ
  // only by the jobs' own characters and the cached atlas is reused more often.
  const TechnoDriveText& text = GetTechnoDriveText();
  const auto add_text = [&glyphs](std::u16string_view t) { glyphs.insert(glyphs.end(), t.begin(), t.end()); };
  std::for_each(text.skill_names.begin(), text.skill_names.end(), add_text);
  std::for_each(text.group_names.begin(), text.group_names.end(), add_text);
  std::for_each(text.advice.begin(), text.advice.end(), add_text);
  std::for_each(text.section_titles.begin(), text.section_titles.end(), add_text);
  for (const std::u16string_view t : {text.weakness_open, text.weakness_close, text.strength_open, text.strength_close,
                                      text.subtitle, text.header_title, text.namco, text.courage_comment,
                                      text.fallback_comment})
  {
    add_text(t);
  }
  // AcquireAtlas compares and merges sorted lists, so this must come before it.
  std::sort(glyphs.begin(), glyphs.end());
  glyphs.erase(std::unique(glyphs.begin(), glyphs.end()), glyphs.end());

  const FontAtlas* font = AcquireAtlas(task.font_path, std::move(glyphs));
  if (!font)
  {
    ReportRenderFailure(task.job.size());
    return;
  }

  TechnoDrivePage page(*font, task.artwork, items);
  // The order of the operands matters: a page that measures too tall is refused before any pixels
  // are allocated.
  if (!page.LayoutTechnoDrivePage(false) || !page.LayoutTechnoDrivePage(true))
  {
    ReportRenderFailure(task.job.size());
    return;
  }
  SaveTechnoDrivePrintJob(task.data_root, task.time, page.GetHeight(), page.TakePixels());
}

// Font rasterising and PNG encoding take many frames' time: the jobs are printed on a thread of
// their own, one after another in the order they came, so the files are named in that order. The
// thread runs while jobs are queued; the atlas is only touched there.
struct PrintQueue
{
  // Guards the other members; a page is rendered without holding it.
  std::mutex mutex;
  std::condition_variable idle;
  std::deque<PrintTask> tasks;
  // Stays true while the last task is being printed, although the deque is already empty.
  bool busy = false;
  std::thread thread;
};
PrintQueue s_queue;

void RunPrintQueue()
{
  for (;;)
  {
    PrintTask task;
    {
      std::unique_lock lock(s_queue.mutex);
      // The emptiness test and the clearing of busy share one lock. A job queued meanwhile is
      // either seen here or finds busy false and starts a new thread, so none is left waiting.
      if (s_queue.tasks.empty())
      {
        s_queue.busy = false;
        s_queue.idle.notify_all();
        return;
      }
      task = std::move(s_queue.tasks.front());
      s_queue.tasks.pop_front();
    }
    PrintPage(task);
  }
}

} // namespace

void RenderTechnoDrivePrintPage(std::span<const u8> job)
{
  const BoardState* board = GetBoard();
  if (!board || !board->active)
  {
    ReportRenderFailure(job.size());
    return;
  }

  PrintTask task;
  // The span belongs to the caller and may be gone by the time the worker reads it.
  task.job.assign(job.begin(), job.end());
  bool all_decoded = true;
  for (u32 i = 0; i < ARTWORK.size(); i++)
  {
    const ArtworkSource& source = ARTWORK[i];
    const std::vector<u8>& rom = source.banked ? board->content.banked_rom : board->content.program_rom;
    task.artwork[i] = DecodeTIMImage(rom, source.offset, source.width, source.height);
    // The decode stands in its own statement above, so one failure does not keep later pictures
    // from being tried; each missing one is handled separately in the layout.
    all_decoded = all_decoded && task.artwork[i].has_value();
  }
  if (!all_decoded)
  {
    NAMED_FUNCTION_LOG(LOGLEVEL::Warning, "RenderTechnoDrivePrintPage",
                       "Techno Drive printer ROM artwork could not be decoded; using text fallbacks");
  }
  task.font_path = GetOverridableResourcePath(FONT_RESOURCE);
  task.data_root = EmuFolders::DataRoot;
  task.time = std::max<s64>(0, Arcade::HostClock::Get().milliseconds_since_1970());

  std::thread finished;
  {
    std::unique_lock lock(s_queue.mutex);
    s_queue.tasks.push_back(std::move(task));
    // The running worker will find the task before it ends, so no second thread is needed.
    if (s_queue.busy)
      return;
    s_queue.busy = true;
    // Assigning over a joinable std::thread would terminate the process, so the old handle is
    // moved out first. The new thread waits on the mutex until this block ends.
    finished = std::exchange(s_queue.thread, std::thread(&RunPrintQueue));
  }
  if (finished.joinable())
    finished.join();
}

void FlushTechnoDrivePrints()
{
  std::thread finished;
  {
    std::unique_lock lock(s_queue.mutex);
    // Waits until queued pages are done, not just the current one. The wait releases the mutex,
    // which the worker needs to fetch its tasks.
    s_queue.idle.wait(lock, [] { return !s_queue.busy; });
    finished = std::move(s_queue.thread);
  }
  // Without a print since the last flush there is no thread to join, so repeated calls do nothing.
  if (finished.joinable())
    finished.join();
}

} // namespace NamcoSystem12
