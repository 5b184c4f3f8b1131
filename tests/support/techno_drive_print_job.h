// Techno Drive printer fixtures: TIM files, the game's artwork placed in its ROMs, and print jobs
// made of text converted to code page 932 and control sequences.
#pragma once

#include "common/types.h"

#include <cstring>
#include <iconv.h>
#include <string>
#include <string_view>
#include <vector>

namespace TestSupport {

struct TIMFile
{
  u32 mode = 2;          // 0 4-bit, 1 8-bit, 2 16-bit
  u32 width = 1;         // in pixels
  u32 height = 1;
  bool clut = false;
  u32 clut_length = 0;   // 0: the length the mode needs
  s32 image_length_adjust = 0;
  u32 extra_flags = 0;

  // Pixel (x, y): a CLUT index in modes 0 and 1, else an RGB555 value.
  u16 (*pixel)(u32 x, u32 y) = [](u32 x, u32 y) { return static_cast<u16>(x * 3 + y * 5 + 1); };
  // CLUT entry i.
  u16 (*colour)(u32 i) = [](u32 i) { return static_cast<u16>(0x0400 + i * 7); };

  std::vector<u8> Write() const
  {
    std::vector<u8> out;
    const auto u32le = [&out](u32 v) {
      for (u32 i = 0; i < 4; i++)
        out.push_back(static_cast<u8>(v >> (8 * i)));
    };
    const auto u16le = [&out](u32 v) {
      out.push_back(static_cast<u8>(v));
      out.push_back(static_cast<u8>(v >> 8));
    };
    u32le(0x10);
    u32le(mode | (clut ? 8u : 0u) | extra_flags);
    if (clut)
    {
      const u32 entries = (mode == 0) ? 16 : 256;
      const u32 length = clut_length ? clut_length : 12 + entries * 2;
      u32le(length);
      u16le(0);
      u16le(0);
      u16le(entries);
      u16le(1);
      for (u32 i = 0; 12 + i * 2 + 1 < length; i++)
        u16le(colour(i));
    }
    const u32 per_unit = (mode == 0) ? 4 : (mode == 1) ? 2 : 1;
    const u32 units = (width + per_unit - 1) / per_unit;
    u32le(static_cast<u32>(static_cast<s32>(units * height * 2 + 12) + image_length_adjust));
    u16le(0);
    u16le(0);
    u16le(units);
    u16le(height);
    for (u32 y = 0; y < height; y++)
    {
      std::vector<u8> row(units * 2, 0);
      for (u32 x = 0; x < units * per_unit; x++)
      {
        const u16 v = (x < width) ? pixel(x, y) : 0;
        if (mode == 0)
          row[x / 2] |= static_cast<u8>((v & 0xF) << ((x & 1) * 4));
        else if (mode == 1)
          row[x] = static_cast<u8>(v);
        else
        {
          row[x * 2] = static_cast<u8>(v);
          row[x * 2 + 1] = static_cast<u8>(v >> 8);
        }
      }
      out.insert(out.end(), row.begin(), row.end());
    }
    return out;
  }
};

// UTF-8 text in code page 932, as the game sends it.
inline std::vector<u8> CP932(std::string_view utf8)
{
  std::vector<u8> out(utf8.size() * 2 + 4);
  iconv_t cd = iconv_open("CP932", "UTF-8");
  std::string in(utf8);
  char* inp = in.data();
  char* outp = reinterpret_cast<char*>(out.data());
  size_t in_left = in.size(), out_left = out.size();
  iconv(cd, &inp, &in_left, &outp, &out_left);
  iconv_close(cd);
  out.resize(out.size() - out_left);
  return out;
}

// A job: text and control sequences in order.
class PrintJob
{
public:
  PrintJob& Text(std::string_view utf8)
  {
    const std::vector<u8> bytes = CP932(utf8);
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    return *this;
  }
  PrintJob& Bytes(std::initializer_list<u8> bytes)
  {
    m_bytes.insert(m_bytes.end(), bytes);
    return *this;
  }
  PrintJob& Escape(u8 code, std::initializer_list<u8> parameters)
  {
    m_bytes.push_back(0x1B);
    m_bytes.push_back(code);
    m_bytes.insert(m_bytes.end(), parameters);
    return *this;
  }
  PrintJob& Section(u8 command) { return Escape(0x12, {1, command}); }
  PrintJob& SkillRow(u8 skill) { return Escape(0x12, {2, skill}); }
  PrintJob& Mark(u8 code) { return Escape(0x13, {code}); }
  PrintJob& Comment(u8 p1, u8 p2) { return Escape(0x11, {p1, p2}); }
  PrintJob& LineFeed() { return Bytes({0x0D, 0x0A}); }

  const std::vector<u8>& Get() const { return m_bytes; }

private:
  std::vector<u8> m_bytes;
};

// The game's artwork, as the printer finds it in the ROMs.
struct TechnoDriveArtworkPlacement
{
  bool banked;
  u32 offset;
  u32 width;
  u32 height;
};
inline constexpr TechnoDriveArtworkPlacement TECHNO_DRIVE_ARTWORK[] = {
  {true, 0xC2792C, 256, 136}, {true, 0xC30550, 204, 121}, {false, 0x39510, 204, 210},
  {false, 0x3E8FC, 68, 70},   {true, 0xC0FFA8, 168, 194},
};

// 16-bit TIM images of the artwork's sizes written over the ROMs (a ring pattern with
// transparent corners).
inline void PlaceTechnoDriveArtwork(std::vector<u8>& program_rom, std::vector<u8>& banked_rom)
{
  for (const TechnoDriveArtworkPlacement& art : TECHNO_DRIVE_ARTWORK)
  {
    TIMFile tim;
    tim.width = art.width;
    tim.height = art.height;
    tim.pixel = [](u32 x, u32 y) { return static_cast<u16>(((x + y) % 7 == 0) ? 0 : (((x / 4) & 1) ? 0x7FFF : 0x03E0)); };
    const std::vector<u8> file = tim.Write();
    std::vector<u8>& rom = art.banked ? banked_rom : program_rom;
    std::memcpy(rom.data() + art.offset, file.data(), file.size());
  }
}

// The whole evaluation sheet: header, the four bands, skill rows, the overall rating with every
// picture and rating mark, the pictures section, analysis comments and the training menu.
inline std::vector<u8> TechnoDriveEvaluationSheet()
{
  PrintJob job;
  job.Section(1).Section(2);
  for (u8 skill = 1; skill <= 15; skill++)
    job.SkillRow(skill);
  job.Section(3);
  for (u8 picture = 8; picture <= 17; picture++)
    job.Mark(picture);
  job.Text("85.5%").LineFeed();
  for (u8 line = 0; line < 3; line++)
  {
    job.Text("総合").Mark(1).Mark(1).Mark(2).Mark(3).Mark(4).Text("　").Mark(10).Mark(11).LineFeed();
  }
  job.Text("━━━━━━━━━━").LineFeed().Section(6).Section(8);
  job.Section(4);
  for (u8 d : {2, 3, 5, 6, 7, 1})
    job.Comment(d, static_cast<u8>(d == 6 ? 4 : 3));
  job.Comment(6, 10);
  job.Section(5);
  for (u8 skill = 17; skill <= 31; skill++)
    job.Comment(skill, 2).Comment(skill, 2);
  job.Text("テクノドライブ　ABC123").LineFeed();
  return job.Get();
}

} // namespace TestSupport
