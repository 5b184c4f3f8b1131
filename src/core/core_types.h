// Choice-valued core settings. Each enumeration is numbered from 0 in the order
// of its storage-name table (see settings.cpp); `Count` is never stored.
#pragma once

#include "common/types.h"

// Declares the option lists as plain consecutive values, so Count equals the number of real
// options: ConsoleRegion::Count is 4. Inserting or moving an option renumbers those after it, and
// the name table must change with it.
enum class ConsoleRegion : u32
{
  Auto,
  NTSC_J,
  NTSC_U,
  PAL,
  Count
};

// Region detected for a disc; has no setting of its own.
enum class DiscRegion : u8
{
  // Without an Auto entry the numbers are one lower than in ConsoleRegion: PAL is 2 here and 3
  // there, so a region must be mapped by name and not cast.
  NTSC_J,
  NTSC_U,
  PAL,
  Other,
  NonPS1,
  Count
};

enum class CPUExecutionMode : u8
{
  Interpreter,
  CachedInterpreter,
  Recompiler,
  NewRec,
  Count
};

enum class CPUFastmemMode : u8
{
  Disabled,
  MMap,
  LUT,
  Count
};

enum class GPURenderer : u8
{
  Automatic,
  D3D11,
  D3D12,
  Vulkan,
  OpenGL,
  Software,
  Count
};

enum class GPUTextureFilter : u8
{
  Nearest,
  Bilinear,
  BilinearBinAlpha,
  JINC2,
  JINC2BinAlpha,
  xBR,
  xBRBinAlpha,
  Count
};

enum class GPULineDetectMode : u8
{
  Disabled,
  Quads,
  BasicTriangles,
  AggressiveTriangles,
  Count
};

enum class GPUDownsampleMode : u8
{
  Disabled,
  Box,
  Adaptive,
  Count
};

enum class GPUWireframeMode : u8
{
  Disabled,
  OverlayWireframe,
  OnlyWireframe,
  Count
};

enum class DisplayDeinterlacingMode : u8
{
  Disabled,
  Weave,
  Blend,
  Adaptive,
  Count
};

enum class DisplayCropMode : u8
{
  None,
  Overscan,
  Borders,
  Count
};

enum class DisplayAspectRatio : u8
{
  AutoGameNative,
  StretchToFill,
  Custom,
  R4_3,
  R16_9,
  R19_9,
  R20_9,
  PAR1_1,
  Count
};

enum class DisplayAlignment : u8
{
  LeftOrTop,
  Center,
  RightOrBottom,
  Count
};

enum class DisplayRotation : u8
{
  Normal,
  Rotate90,
  Rotate180,
  Rotate270,
  Count
};

enum class DisplayScalingMode : u8
{
  Nearest,
  NearestInteger,
  BilinearSmooth,
  BilinearSharp,
  BilinearInteger,
  SGSR1,
  NIS,
  FSR1,
  Count
};

enum class DisplayExclusiveFullscreenControl : u8
{
  Automatic,
  Disallowed,
  Allowed,
  Count
};

enum class DisplayScreenshotMode : u8
{
  ScreenResolution,
  InternalResolution,
  UncorrectedInternalResolution,
  Count
};

enum class DisplayScreenshotFormat : u8
{
  PNG,
  JPEG,
  WebP,
  Count
};

// The order does not follow the names: VC1 is 6 and comes after VC2, which is 5. Comparing values
// with less-than therefore says nothing about which name is lower.
enum class CDROMMechaconVersion : u8
{
  VC0A,
  VC0B,
  VC1A,
  VC1B,
  VD1,
  VC2,
  VC1,
  VC2J,
  VC2A,
  VC2B,
  VC3A,
  VC3B,
  VC3C,
  Count
};

enum class SaveStateCompressionMode : u8
{
  Uncompressed,
  DeflateLow,
  DeflateDefault,
  DeflateHigh,
  ZstLow,
  ZstDefault,
  ZstHigh,
  Count
};

// Both is the ordinary value 2, not a combination of Win32 (0) and TCP (1), so test by equality
// and not by bits.
enum class ArcadeOutputProtocol : u8
{
  Win32,
  TCP,
  Both,
  Count
};
