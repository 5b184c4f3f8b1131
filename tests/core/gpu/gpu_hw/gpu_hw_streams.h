// GP0 streams of VRAM transfers for the hardware renderer's tests, the VRAM they start from and the
// comparison of g_vram with an expected copy.
#pragma once

#include "core/gpu/gpu.h"

#include "common/types.h"

#include <initializer_list>
#include <vector>

namespace GPUHWTests {

// Covers the first 512 lines only, even if the VRAM is configured taller. BasePattern and Compare
// both use this size.
constexpr u32 VRAM_PIXELS = VRAM_WIDTH * 512;

struct Word
{
  u8 port; // 0 GP0, 4 GP1
  u32 value;
};
using Stream = std::vector<Word>;

inline void Append(Stream& s, std::initializer_list<u32> gp0)
{
  for (const u32 w : gp0)
    s.push_back({0, w});
}

// Fill(0x0000FF00, 0, 500, 32, 20) gives 0x0200FF00, 0x01F40000 and 0x00140020: colour in the
// command word, then y over x, then height over width.
inline Stream Fill(u32 color, u32 x, u32 y, u32 w, u32 h)
{
  Stream s;
  Append(s, {0x02000000u | color, (y << 16) | x, (h << 16) | w});
  return s;
}

// Sends the three header words, then the pixels two to a word, the earlier one in the low half.
inline Stream Write(u32 x, u32 y, u32 w, u32 h, u16 seed)
{
  Stream s;
  Append(s, {0xA0000000u, (y << 16) | x, (h << 16) | w});
  const u32 count = w * h;
  for (u32 i = 0; i < count; i += 2)
  {
    // The product wraps modulo 2^32 and spreads the values; pixel 0 hashes to 0, so the first
    // pixel equals the seed.
    const u32 lo = static_cast<u16>((i * 2654435761u) >> 7) ^ seed;
    // An odd count leaves the last high half zero: 3 pixels take 2 words.
    const u32 hi = (i + 1 < count) ? (static_cast<u16>(((i + 1) * 2654435761u) >> 7) ^ seed) : 0;
    s.push_back({0, (hi << 16) | (lo & 0xFFFF)});
  }
  return s;
}

inline Stream Copy(u32 sx, u32 sy, u32 dx, u32 dy, u32 w, u32 h)
{
  Stream s;
  Append(s, {0x80000000u, (sy << 16) | sx, (dy << 16) | dx, (h << 16) | w});
  return s;
}

// The setting persists in the GPU, so a case that ends with masking on affects whatever is
// replayed after it without a reset.
inline Stream Mask(bool set, bool check)
{
  return {{0, 0xE6000000u | (set ? 1u : 0u) | (check ? 2u : 0u)}};
}

inline Stream Join(std::initializer_list<Stream> parts)
{
  Stream s;
  for (const Stream& p : parts)
    s.insert(s.end(), p.begin(), p.end());
  return s;
}

struct TransferCase
{
  const char* name;
  Stream stream;
};

inline std::vector<TransferCase> TransferCases()
{
  return {
    {"fills", Join({Fill(0x00F8F8F8, 16, 8, 64, 32), Fill(0x00123456, 1008, 100, 48, 16), Fill(0x0000FF00, 0, 500, 32, 20)})},
    {"interlaced fill", Join({{{4, 0x08000024u}}, Fill(0x000000FF, 32, 32, 64, 32)})},
    {"writes", Join({Write(100, 50, 16, 8, 0x1234), Write(200, 500, 10, 20, 0x0F0F), Write(1020, 10, 8, 3, 0x7777)})},
    {"mask writes", Join({Mask(true, false), Write(40, 40, 16, 16, 0x0101), Mask(false, true),
                          Write(32, 32, 32, 32, 0x2222), Mask(true, true), Write(36, 36, 8, 8, 0x3333)})},
    {"copies", Join({Copy(0, 0, 300, 200, 64, 32), Copy(10, 100, 10, 101, 300, 20), Copy(1000, 500, 50, 50, 48, 20)})},
    {"masked copies", Join({Mask(true, false), Write(600, 300, 16, 16, 0x4444), Mask(false, true),
                            Copy(590, 290, 600, 300, 32, 32), Mask(true, true), Copy(0, 0, 700, 300, 40, 8)})},
  };
}

// The VRAM both renderers start from: a pattern with some mask bits set.
inline std::vector<u16> BasePattern()
{
  std::vector<u16> p(VRAM_PIXELS);
  // Bit 15 survives in one run of 7 pixels out of 5: pixels 0 to 6, then 35 to 41.
  for (u32 i = 0; i < VRAM_PIXELS; i++)
    p[i] = static_cast<u16>((i * 40503u) >> 3) & (((i / 7) % 5 == 0) ? 0xFFFF : 0x7FFF);
  return p;
}

inline void Replay(const Stream& stream)
{
  for (const Word& w : stream)
    GPU::WriteRegister(w.port, w.value);
}

// The field first is a linear pixel index and means something only when count is not zero.
struct Mismatch
{
  u32 count = 0;
  u32 first = 0;
};

inline Mismatch Compare(const std::vector<u16>& expected)
{
  Mismatch m;
  for (u32 i = 0; i < VRAM_PIXELS; i++)
  {
    if (g_vram[i] != expected[i])
    {
      // The old count is tested, so only the first difference is recorded.
      if (m.count++ == 0)
        m.first = i;
    }
  }
  return m;
}

} // namespace GPUHWTests
