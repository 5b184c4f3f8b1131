// The Techno Drive printer: a print job from the cabinet's JVS printer node (Shift-JIS text with
// control sequences) becomes a 576-pixel-wide page of text, artwork from the game's ROMs and
// drawn shapes, saved as a PNG file under the user's prints folder.
#pragma once

#include "common/types.h"

#include <array>
#include <iconv.h>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace NamcoSystem12
{

// The print callback of the printer node: renders and saves, reporting problems itself. The page is
// rendered and saved on the print thread, in the order of the jobs.
void RenderTechnoDrivePrintPage(std::span<const u8> job);
// Waits until every job handed over so far has been printed (or has failed).
void FlushTechnoDrivePrints();

struct TechnoDrivePrintItem
{
  u32 code_point = 0;
  u32 width = 0; // 1 single-byte, 2 double-byte, 0 for a line feed or a control
  u8 control = 0; // 0 for text
  u8 p1 = 0;
  u8 p2 = 0;

  bool IsLineFeed() const { return width == 0 && control == 0; }
};

// Decodes a job item by item, converting characters through code page 932.
class TechnoDrivePrintReader
{
public:
  static constexpr u8 ESC = 0x1B;
  static constexpr u8 ESC_CHARACTER = 0x13;

  explicit TechnoDrivePrintReader(std::span<const u8> job);
  ~TechnoDrivePrintReader();
  TechnoDrivePrintReader(const TechnoDrivePrintReader&) = delete;
  TechnoDrivePrintReader& operator=(const TechnoDrivePrintReader&) = delete;

  // False at the end of the job or where a sequence is cut off by it.
  bool Next(size_t& position, TechnoDrivePrintItem& item);

private:
  u32 Convert(const u8* bytes, size_t length);

  std::span<const u8> m_job;
  iconv_t m_cd;
};

// A TIM image's pixels as 16-bit RGB555 values, rows top to bottom.
struct TIMImage
{
  u32 width = 0;
  u32 height = 0;
  std::vector<u16> pixels;

  u16 At(u32 x, u32 y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};
std::optional<TIMImage> DecodeTIMImage(std::span<const u8> rom, u32 offset, u32 expected_width,
                                       u32 expected_height);

// The built-in texts.
struct TechnoDriveText
{
  static constexpr u32 SKILLS = 15;

  std::array<std::u16string_view, SKILLS> skill_names;  // skill 1 first
  std::array<std::u16string_view, 3> group_names;
  std::array<std::u16string_view, SKILLS * 3> advice; // three per skill, skill 1 first
  std::array<std::u16string_view, 4> section_titles;   // bands 2 to 5
  std::u16string_view weakness_open;
  std::u16string_view weakness_close;
  std::u16string_view strength_open;
  std::u16string_view strength_close;
  std::u16string_view subtitle;
  std::u16string_view header_title;
  std::u16string_view namco;
  std::u16string_view courage_comment;
  std::u16string_view fallback_comment;
};
const TechnoDriveText& GetTechnoDriveText();

} // namespace NamcoSystem12
