/*
 * Holds the device-independent part of the texture classes: a table of format names and sizes, the
 * check of a texture description before creation, and CPU conversion of read-back pixels.
 * ConvertTextureDataToRGBA8 picks a path by format: RGBA8 passes through, BGRA8 is swapped in
 * place, and the two 16-bit formats go through Convert16BitTo32Bit, which replaces both the pixel
 * vector and the stride. That helper takes eight pixels at a time with SSE2 where available and
 * the rest singly, so the vector and scalar versions must give identical pixels.
 */
#include "util/gpu_texture.h"
#include "util/gpu_device.h"

#include "common/log.h"

#include <array>
#include <bit>
#include <cstring>
#include <utility>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

LOG_CHANNEL(GPUTexture);

namespace {

struct FormatInfo
{
  const char* name;
  u8 pixel_size;
};

// Indexed by the numeric value of Format, so the rows must stand in the enum's order. Sizes are
// bytes per pixel, with 0 for Unknown.
constexpr std::array<FormatInfo, static_cast<size_t>(GPUTexture::Format::MaxCount)> s_format_info = {{
  {"Unknown", 0}, {"RGBA8", 4},  {"BGRA8", 4},  {"RGB565", 2}, {"RGB5551", 2}, {"R8", 1},      {"D16", 2},
  {"D24S8", 4},   {"D32F", 4},   {"D32FS8S", 8}, {"R16", 2},   {"R16I", 2},    {"R16U", 2},    {"R16F", 2},
  {"R32I", 4},    {"R32U", 4},   {"R32F", 4},   {"RG8", 2},    {"RG16", 4},    {"RG16F", 4},   {"RG32F", 8},
  {"RGBA16", 8},  {"RGBA16F", 8}, {"RGBA32F", 16}, {"RGB10A2", 4},
}};

// A channel widened to eight bits repeats its own low bits below the shifted value.
constexpr u32 Expand5(u32 c)
{
  return (c << 3) | (c & 7);
}

constexpr u32 Expand6(u32 g)
{
  return (g << 2) | (g & 3);
}

u32 ConvertRGB565Pixel(u16 p)
{
  // Red sits in the top five bits of the source and ends in the lowest byte of the result. There
  // is no alpha bit, so alpha is forced to 255: 0xF800 gives 0xFF0000FF.
  return Expand5((p >> 11) & 0x1F) | (Expand6((p >> 5) & 0x3F) << 8) | (Expand5(p & 0x1F) << 16) | 0xFF000000u;
}

u32 ConvertRGB5551Pixel(u16 p)
{
  // Bit 15 is a one-bit alpha that becomes 0 or 255: 0x8000 gives 0xFF000000, while 0x001F, full
  // blue without that bit, gives 0x00FF0000.
  return Expand5((p >> 10) & 0x1F) | (Expand5((p >> 5) & 0x1F) << 8) | (Expand5(p & 0x1F) << 16) |
         ((p & 0x8000) ? 0xFF000000u : 0u);
}

#ifdef __SSE2__
// Eight pixels at a time: each channel widened in 16-bit lanes, then red|green and blue|alpha interleaved.
template<bool RGB565>
void Convert8Pixels(const u8* src, u32* dst)
{
  // Reads 16 bytes and writes 32, so the caller must have eight whole pixels left in the row.
  // Unaligned access is used because a row may start at any byte offset.
  const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
  const __m128i mask5 = _mm_set1_epi16(0x1F);
  const __m128i mask3 = _mm_set1_epi16(0x7);
  const auto expand5 = [&](__m128i c) { return _mm_or_si128(_mm_slli_epi16(c, 3), _mm_and_si128(c, mask3)); };

  __m128i r, g, a;
  if constexpr (RGB565)
  {
    // The logical shift leaves just the five red bits, so no mask is needed here.
    r = expand5(_mm_srli_epi16(p, 11));
    const __m128i g6 = _mm_and_si128(_mm_srli_epi16(p, 5), _mm_set1_epi16(0x3F));
    g = _mm_or_si128(_mm_slli_epi16(g6, 2), _mm_and_si128(g6, _mm_set1_epi16(0x3)));
    a = _mm_set1_epi16(0xFF);
  }
  else
  {
    r = expand5(_mm_and_si128(_mm_srli_epi16(p, 10), mask5));
    g = expand5(_mm_and_si128(_mm_srli_epi16(p, 5), mask5));
    // The arithmetic shift spreads bit 15 over the whole lane, giving 0xFFFF or 0; the mask cuts
    // that to the 0xFF or 0 of the scalar version.
    a = _mm_and_si128(_mm_srai_epi16(p, 15), _mm_set1_epi16(0xFF));
  }
  const __m128i b = expand5(_mm_and_si128(p, mask5));

  const __m128i rg = _mm_or_si128(r, _mm_slli_epi16(g, 8));
  const __m128i ba = _mm_or_si128(b, _mm_slli_epi16(a, 8));
  // Interleaving puts each red|green lane below its blue|alpha lane, which forms one 32-bit pixel.
  // The low half holds pixels 0 to 3, the high half 4 to 7.
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_unpacklo_epi16(rg, ba));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4), _mm_unpackhi_epi16(rg, ba));
}
#endif

// `stride` is in bytes and describes the source rows on entry, padding included, and the tightly
// packed result on return: width 21 gives 84. A second vector is needed because pixels double in
// size, so writing in place would overwrite input not yet read.
template<bool RGB565>
void Convert16BitTo32Bit(u32 width, u32 height, std::vector<u32>& data, u32& stride)
{
  std::vector<u32> converted(static_cast<size_t>(width) * height);
  const u8* src = reinterpret_cast<const u8*>(data.data());
  for (u32 y = 0; y < height; y++)
  {
    const u8* row = src + static_cast<size_t>(y) * stride;
    u32* out = converted.data() + static_cast<size_t>(y) * width;
    u32 x = 0;
#ifdef __SSE2__
    // For width 21 this handles x = 0 and x = 8 and leaves pixels 16 to 20 to the scalar loop,
    // which does the whole row when SSE2 is absent.
    for (; (x + 8) <= width; x += 8)
      Convert8Pixels<RGB565>(row + x * sizeof(u16), out + x);
#endif
    for (; x < width; x++)
    {
      u16 pixel;
      std::memcpy(&pixel, row + x * sizeof(u16), sizeof(pixel));
      out[x] = RGB565 ? ConvertRGB565Pixel(pixel) : ConvertRGB5551Pixel(pixel);
    }
  }
  data = std::move(converted);
  stride = width * sizeof(u32);
}

} // namespace

GPUTexture::GPUTexture(u16 width, u16 height, u8 layers, u8 levels, u8 samples, Type type, Format format)
  : m_width(width), m_height(height), m_layers(layers), m_levels(levels), m_samples(samples), m_type(type),
    m_format(format)
{
}

GPUTexture::~GPUTexture() = default;

u32 GPUTexture::GetPixelSize(Format format)
{
  // A value at or past MaxCount gives 0, as Unknown does, instead of reading beyond the table.
  // Callers that divide by the size must rule out 0 first.
  return (format < Format::MaxCount) ? s_format_info[static_cast<size_t>(format)].pixel_size : 0;
}

const char* GPUTexture::GetFormatName(Format format)
{
  return (format < Format::MaxCount) ? s_format_info[static_cast<size_t>(format)].name : "Unknown";
}

bool GPUTexture::IsDepthFormat(Format format)
{
  // Relies on D16, D24S8, D32F and D32FS8S staying adjacent in the enum.
  return (format >= Format::D16 && format <= Format::D32FS8S);
}

float GPUTexture::GetClearDepth() const
{
  // Depth and colour share the 32 bits of m_clear_value, so setting one overwrites the other. The
  // bits are reinterpreted, not converted: depth 1.0 is held as 0x3F800000.
  return std::bit_cast<float>(m_clear_value);
}

void GPUTexture::SetClearDepth(float depth)
{
  m_clear_value = std::bit_cast<u32>(depth);
}

bool GPUTexture::ValidateConfig(u32 width, u32 height, u32 layers, u32 levels, u32 samples, Type type)
{
  // These bounds match the u16 and u8 members a texture stores its description in; a width of
  // 65536 would narrow to 0. They apply whatever the device reports.
  if (width > 65535 || height > 65535 || layers > 255 || levels > 255 || samples > 255)
  {
    ERROR_LOG("Invalid dimensions: {}x{}x{} {} {}.", width, height, layers, levels, samples);
    return false;
  }

  // Without a device (tools converting files) there are no limits to check against.
  const u32 max_texture_size = g_gpu_device ? g_gpu_device->GetMaxTextureSize() : 65535;
  const u32 max_samples = g_gpu_device ? g_gpu_device->GetMaxMultisamples() : 255;
  if (width > max_texture_size || height > max_texture_size)
  {
    ERROR_LOG("Texture width ({}) or height ({}) exceeds max texture size ({}).", width, height, max_texture_size);
    return false;
  }

  if (samples > max_samples)
  {
    ERROR_LOG("Texture samples ({}) exceeds max samples ({}).", samples, max_samples);
    return false;
  }

  if (samples > 1)
  {
    if (levels > 1)
    {
      ERROR_LOG("Multisampled textures can't have mip levels.");
      return false;
    }
    if (type != Type::RenderTarget && type != Type::DepthStencil)
    {
      ERROR_LOG("Multisampled textures must be render targets or depth stencil targets.");
      return false;
    }
  }

  // Types other than these two, RWTexture included, count as targets and are held to one layer and
  // one level.
  const bool sampled_type = (type == Type::Texture || type == Type::DynamicTexture);
  if (layers > 1 && !sampled_type)
  {
    ERROR_LOG("Texture arrays are not supported on targets.");
    return false;
  }

  if (levels > 1 && !sampled_type)
  {
    ERROR_LOG("Mipmaps are not supported on targets.");
    return false;
  }

  return true;
}

bool GPUTexture::ConvertTextureDataToRGBA8(u32 width, u32 height, std::vector<u32>& texture_data,
                                           u32& texture_data_stride, Format format)
{
  switch (format)
  {
    case Format::RGBA8:
      return true;

    case Format::BGRA8:
    {
      // Swapping red and blue keeps the pixel size, so this works in place; the stride and any row
      // padding stay unchanged.
      u8* bytes = reinterpret_cast<u8*>(texture_data.data());
      for (u32 y = 0; y < height; y++)
      {
        u8* row = bytes + static_cast<size_t>(y) * texture_data_stride;
        for (u32 x = 0; x < width; x++)
          std::swap(row[x * 4 + 0], row[x * 4 + 2]);
      }
      return true;
    }

    case Format::RGB565:
      Convert16BitTo32Bit<true>(width, height, texture_data, texture_data_stride);
      return true;

    case Format::RGB5551:
      Convert16BitTo32Bit<false>(width, height, texture_data, texture_data_stride);
      return true;

    default:
      ERROR_LOG("Unknown pixel format {}", static_cast<u32>(format));
      return false;
  }
}

// Swaps rows from the outside in through a one-row buffer. With height 5, rows 0 and 4 then 1 and
// 3 change places and row 2 stays. Whole strides are moved, so the last row must also span a full
// stride.
void GPUTexture::FlipTextureDataRGBA8(u32 width, u32 height, u8* texture_data, u32 texture_data_stride)
{
  static_cast<void>(width);
  std::vector<u8> temp(texture_data_stride);
  for (u32 i = 0; i < height / 2; i++)
  {
    u8* top = texture_data + static_cast<size_t>(i) * texture_data_stride;
    u8* bottom = texture_data + static_cast<size_t>(height - 1 - i) * texture_data_stride;
    std::memcpy(temp.data(), top, texture_data_stride);
    std::memcpy(top, bottom, texture_data_stride);
    std::memcpy(bottom, temp.data(), texture_data_stride);
  }
}

GPUTextureBuffer::GPUTextureBuffer(Format format, u32 size_in_elements)
  : m_format(format), m_size_in_elements(size_in_elements)
{
}

GPUTextureBuffer::~GPUTextureBuffer() = default;

GPUDownloadTexture::GPUDownloadTexture(u32 width, u32 height, GPUTexture::Format format, bool is_imported)
  : m_width(width), m_height(height), m_format(format), m_is_imported(is_imported)
{
}

GPUDownloadTexture::~GPUDownloadTexture() = default;
