// The geometry transformation engine's register file and its configuration record.
#pragma once

#include "common/types.h"
#include "core/core_types.h"

#include <array>

namespace GTE {

// Register numbers as the coprocessor-2 transfers see them: data registers 0-31, control registers 32-63.
enum Register : u8
{
  V0_XY,
  V0_Z,
  V1_XY,
  V1_Z,
  V2_XY,
  V2_Z,
  RGBC,
  OTZ,
  IR0,
  IR1,
  IR2,
  IR3,
  SXY0,
  SXY1,
  SXY2,
  SXYP,
  SZ0,
  SZ1,
  SZ2,
  SZ3,
  RGB0,
  RGB1,
  RGB2,
  RES1,
  MAC0,
  MAC1,
  MAC2,
  MAC3,
  IRGB,
  ORGB,
  LZCS,
  LZCR,
  RT_0,
  RT_1,
  RT_2,
  RT_3,
  RT_4,
  TRX,
  TRY,
  TRZ,
  LLM_0,
  LLM_1,
  LLM_2,
  LLM_3,
  LLM_4,
  RBK,
  GBK,
  BBK,
  LCM_0,
  LCM_1,
  LCM_2,
  LCM_3,
  LCM_4,
  RFC,
  GFC,
  BFC,
  OFX,
  OFY,
  H,
  DQA,
  DQB,
  ZSF3,
  ZSF4,
  FLAG,
  NUM_REGISTERS
};

inline constexpr std::array<const char*, NUM_REGISTERS> REGISTER_NAMES = {
  "V0_XY", "V0_Z",  "V1_XY", "V1_Z",  "V2_XY", "V2_Z", "RGBC", "OTZ",  "IR0",  "IR1",  "IR2",  "IR3",  "SXY0",
  "SXY1",  "SXY2",  "SXYP",  "SZ0",   "SZ1",   "SZ2",  "SZ3",  "RGB0", "RGB1", "RGB2", "RES1", "MAC0", "MAC1",
  "MAC2",  "MAC3",  "IRGB",  "ORGB",  "LZCS",  "LZCR", "RT_0", "RT_1", "RT_2", "RT_3", "RT_4", "TRX",  "TRY",
  "TRZ",   "LLM_0", "LLM_1", "LLM_2", "LLM_3", "LLM_4", "RBK", "GBK",  "BBK",  "LCM_0", "LCM_1", "LCM_2", "LCM_3",
  "LCM_4", "RFC",   "GFC",   "BFC",   "OFX",   "OFY",  "H",    "DQA",  "DQB",  "ZSF3", "ZSF4", "FLAG"};

// The 64 stored words, in register-number order; compiled code addresses word n at byte offset n * 4.
struct Regs
{
  u32 r[NUM_REGISTERS];

  ALWAYS_INLINE u32& operator[](u32 index) { return r[index]; }
  ALWAYS_INLINE u32 operator[](u32 index) const { return r[index]; }
};
static_assert(sizeof(Regs) == NUM_REGISTERS * sizeof(u32));

// Aspect correction of the projected screen X; follows from the settings and is never saved.
struct Config
{
  DisplayAspectRatio aspect_mode;
  u32 aspect_numerator;
  u32 aspect_denominator;
  float aspect_factor;
};

} // namespace GTE
