/*
 * Checks the image codecs and the pixel conversion helpers for texture data. Decoding is compared
 * byte by byte with reference pixels stored beside the fixtures, through both the memory and the
 * file path, and encoding is checked by loading the result again. Damaged, oversized and empty
 * input must be refused and leave an invalid image, except that a JPEG cut short still loads. The
 * later tests call the static GPUTexture helpers on small arrays, and a NullGPUDevice supplies
 * limits and textures where those are needed.
 */
#include "support/log_recorder.h"
#include "support/null_gpu_device.h"
#include "support/temp_dir.h"

#include "util/gpu_texture.h"
#include "util/image.h"

#include "common/file_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

std::string Fixture(const std::string& name)
{
  return std::string(IMAGE_FIXTURE_DIR) + "/" + name;
}

// A missing fixture is recorded as a failure and gives an empty vector. EXPECT is used because
// ASSERT cannot be used in a function that returns a value.
std::vector<u8> ReadFixture(const std::string& name)
{
  const auto data = FileSystem::ReadBinaryFile(Fixture(name).c_str(), nullptr);
  EXPECT_TRUE(data.has_value()) << name;
  return data.has_value() ? std::vector<u8>(data->begin(), data->end()) : std::vector<u8>();
}

// Views the u32 pixels as bytes in memory order, the layout of the .rgba reference files.
std::vector<u8> PixelBytes(const Image& image)
{
  const u8* bytes = reinterpret_cast<const u8*>(image.GetPixels().data());
  return std::vector<u8>(bytes, bytes + image.GetPixels().size() * sizeof(u32));
}

Image TestImage(u32 width, u32 height)
{
  // Smooth, so that the lossy codecs keep it close.
  std::vector<u32> pixels;
  // x * 10 stays within its byte up to x = 25 and y * 15 up to y = 17. The 21x13 image that
  // RoundTrips compares reaches only 200 and 180. Alpha is 255 throughout, so a format without
  // alpha loses nothing.
  for (u32 y = 0; y < height; y++)
  {
    for (u32 x = 0; x < width; x++)
      pixels.push_back((x * 10) | ((y * 15) << 8) | (128u << 16) | 0xFF000000u);
  }
  return Image(width, height, std::move(pixels));
}

TEST(Image, DecodesFixturesLikeTheReference)
{
  for (const char* name :
       {"palette_trns.png", "grey_alpha.png", "progressive.jpg", "lossless.webp", "grey16.png", "rgb16.png"})
  {
    SCOPED_TRACE(name);
    const std::vector<u8> expected = ReadFixture(std::string(name) + ".rgba");

    const std::vector<u8> file_data = ReadFixture(name);
    Image from_buffer;
    ASSERT_TRUE(from_buffer.LoadFromBuffer(name, file_data.data(), file_data.size()));
    EXPECT_EQ(PixelBytes(from_buffer), expected);

    std::FILE* fp = std::fopen(Fixture(name).c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    Image from_file;
    // EXPECT rather than ASSERT, so that the test goes on to close the file, which remains the
    // caller's.
    EXPECT_TRUE(from_file.LoadFromFile(name, fp));
    std::fclose(fp);
    EXPECT_EQ(PixelBytes(from_file), expected);
  }
}

// Covers an image with one component where colour is needed and sizes beyond the limit. A refused
// load must also leave the image invalid, so callers cannot pick up half-filled pixels.
TEST(Image, RefusesBadAndHostileFiles)
{
  struct Case
  {
    const char* name;
    const char* message; // empty when only the failure matters
  };
  static constexpr Case cases[] = {
    {"grey.jpg", "Invalid image dimensions: 8x8x1"},
    {"huge.png", ""},
    {"huge.jpg", "Image dimensions 20000x20000 exceed the limit of 16384x16384"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    TestSupport::LogRecorder log;
    const std::vector<u8> data = ReadFixture(c.name);
    Image image;
    EXPECT_FALSE(image.LoadFromBuffer(c.name, data.data(), data.size()));
    EXPECT_FALSE(image.IsValid());
    if (c.message[0] != '\0')
    {
      EXPECT_TRUE(log.Contains(c.message));
    }
  }
}

// libjpeg refuses an empty buffer as soon as it is handed one, before the header is read.
TEST(Image, EmptyBuffersAreRefused)
{
  for (const char* name : {"empty.png", "empty.jpg", "empty.webp"})
  {
    SCOPED_TRACE(name);
    // Gives a pointer that isn't null together with a size of zero. The null pointer is tried
    // separately below.
    const u8 byte = 0;
    Image image;
    EXPECT_FALSE(image.LoadFromBuffer(name, &byte, 0));
    EXPECT_FALSE(image.IsValid());
  }
  TestSupport::LogRecorder log;
  Image image;
  EXPECT_FALSE(image.LoadFromBuffer("empty.jpg", nullptr, 0));
  EXPECT_TRUE(log.Contains("libjpeg fatal error: Empty input file"));
}

TEST(Image, TruncatedFiles)
{
  TestSupport::TempDir dir;
  for (const char* name : {"palette_trns.png", "lossless.webp", "progressive.jpg", "small.jpg"})
  {
    SCOPED_TRACE(name);
    std::vector<u8> data = ReadFixture(name);
    const bool is_jpeg = std::strstr(name, ".jpg") != nullptr;
    // Cut in the middle of the image data (for a JPEG, of its first scan).
    size_t start = 0;
    // Finds the start-of-scan marker so that the headers stay whole. With the marker at byte 600
    // of 1000, the cut below falls at 600 + 400 / 2 = 800.
    if (is_jpeg)
    {
      static constexpr u8 sos[] = {0xFF, 0xDA};
      start = std::search(data.begin(), data.end(), std::begin(sos), std::end(sos)) - data.begin();
    }
    data.resize(start + (data.size() - start) / 2);

    // A JPEG cut short decodes up to its end; the others fail.
    Image from_buffer;
    EXPECT_EQ(from_buffer.LoadFromBuffer(name, data.data(), data.size()), is_jpeg);

    // The same bytes go through a file as well, since reading from a file and from memory feed the
    // decoders differently.
    const std::string path = dir.File(name);
    ASSERT_TRUE(FileSystem::WriteBinaryFile(path.c_str(), data.data(), data.size(), nullptr));
    std::FILE* fp = std::fopen(path.c_str(), "rb");
    Image from_file;
    EXPECT_EQ(from_file.LoadFromFile(name, fp), is_jpeg);
    std::fclose(fp);
    // The size is known from the header, which comes before the cut.
    if (is_jpeg)
    {
      EXPECT_EQ(from_file.GetWidth(), 33u);
    }
  }
}

// PNG must return the exact pixels, while the lossy formats may be off by up to 24 in a channel at
// quality 100.
TEST(Image, RoundTrips)
{
  const Image image = TestImage(21, 13);
  struct Case
  {
    const char* name;
    int tolerance;
  };
  for (const Case& c : {Case{"a.png", 0}, Case{"a.jpg", 24}, Case{"a.webp", 24}})
  {
    SCOPED_TRACE(c.name);
    const auto data = image.SaveToBuffer(c.name, 100);
    ASSERT_TRUE(data.has_value());
    Image loaded;
    ASSERT_TRUE(loaded.LoadFromBuffer(c.name, data->data(), data->size()));
    ASSERT_EQ(loaded.GetWidth(), image.GetWidth());
    ASSERT_EQ(loaded.GetHeight(), image.GetHeight());
    // The size checks above make both arrays equally long, so one index serves for both.
    const std::vector<u8> a = PixelBytes(image), b = PixelBytes(loaded);
    int worst = 0;
    for (size_t i = 0; i < a.size(); i++)
      worst = std::max(worst, std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i])));
    EXPECT_LE(worst, c.tolerance);
  }
}

TEST(Image, PNGQualityPicksTheCompressionLevel)
{
  // Level 0 stores the rows; higher qualities compress more.
  const Image image = TestImage(64, 64);
  // The names give the level each quality should lead to: 5 is low enough for level 0, 35 gives
  // level 3 and 100 the highest.
  const auto stored = image.SaveToBuffer("a.png", 5);
  const auto level3 = image.SaveToBuffer("a.png", 35);
  const auto level9 = image.SaveToBuffer("a.png", 100);
  ASSERT_TRUE(stored.has_value() && level3.has_value() && level9.has_value());
  // The pixels alone take 16384 bytes. A stored PNG adds a filter byte per row and its chunk
  // headers, so it must be larger.
  EXPECT_GT(stored->size(), 64u * 64 * 4);
  EXPECT_LT(level3->size(), stored->size() / 4);
  EXPECT_LE(level9->size(), level3->size());
}

// An extension matches a codec when it is a prefix of the codec's extension, whatever its case. An
// absent one is a prefix of anything and gets PNG, and "j" is enough for JPEG. "pngx" is longer
// than "png" and "bmp" matches none, so both are refused.
TEST(Image, CodecIsChosenByExtensionPrefix)
{
  static constexpr u8 png_signature[] = {0x89, 'P', 'N', 'G'};
  static constexpr u8 jpeg_signature[] = {0xFF, 0xD8};
  const Image image = TestImage(4, 4);
  struct Case
  {
    const char* name;
    const u8* signature;
    size_t signature_size;
  };
  const Case cases[] = {
    {"shot.PNG", png_signature, 4}, {"shot", png_signature, 4},      {"shot.pn", png_signature, 4},
    {"shot.j", jpeg_signature, 2},  {"shot.JPEG", jpeg_signature, 2},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    const auto data = image.SaveToBuffer(c.name);
    ASSERT_TRUE(data.has_value());
    // Looks at the first bytes of the output, because the name doesn't prove which encoder ran.
    EXPECT_EQ(std::memcmp(data->data(), c.signature, c.signature_size), 0);
  }

  TestSupport::LogRecorder log;
  EXPECT_FALSE(image.SaveToBuffer("shot.bmp").has_value());
  EXPECT_TRUE(log.Contains("Unknown extension 'bmp'"));
  Image loaded;
  EXPECT_FALSE(loaded.LoadFromBuffer("shot.pngx", "x", 1));
}

// A failed save must neither damage the existing file nor leave another one behind, and a good
// save must then replace it.
TEST(Image, FailedSaveKeepsTheExistingFile)
{
  TestSupport::TempDir dir;
  const std::string path = dir.File("shot.png");
  ASSERT_TRUE(FileSystem::WriteStringToFile(path.c_str(), "old", nullptr));

  // libpng refuses an image without pixels.
  const Image empty;
  EXPECT_FALSE(empty.SaveToFileName(path.c_str()));
  EXPECT_EQ(FileSystem::ReadFileToString(path.c_str(), nullptr), "old");

  std::vector<FileSystem::FindResult> files;
  // Hidden files are included so that a leftover temporary file would be counted too.
  FileSystem::FindFiles(dir.Path().c_str(), "*", FileSystem::Files | FileSystem::HiddenFiles, &files);
  EXPECT_EQ(files.size(), 1u);

  const Image image = TestImage(3, 2);
  ASSERT_TRUE(image.SaveToFileName(path.c_str()));
  std::FILE* fp = std::fopen(path.c_str(), "rb");
  Image loaded;
  EXPECT_TRUE(loaded.LoadFromFile("shot.png", fp));
  std::fclose(fp);
  EXPECT_EQ(loaded.GetPixels(), image.GetPixels());
}

// --- Texture data helpers ---

TEST(GPUTextureData, ConvertsReadBackFormats)
{
  // A channel is widened by shifting it up and filling the gap with its own lowest bits. Green 1
  // in RGB565 (0x0020) becomes (1 << 2) | (1 & 3) = 5, and red 16 (0x8000) becomes (16 << 3) | (16
  // & 7) = 0x80. Filling with the top bits would give 0x84 instead. In RGB5551 the top bit alone
  // decides between alpha 0 and 255.
  struct Case
  {
    GPUTexture::Format format;
    u16 pixel;
    u32 expected;
  };
  static constexpr Case cases[] = {
    {GPUTexture::Format::RGB565, 0xFFFF, 0xFFFFFFFFu},  {GPUTexture::Format::RGB565, 0x0000, 0xFF000000u},
    {GPUTexture::Format::RGB565, 0x8000, 0xFF000080u},  {GPUTexture::Format::RGB565, 0x0020, 0xFF000500u},
    {GPUTexture::Format::RGB5551, 0x7FFF, 0x00FFFFFFu}, {GPUTexture::Format::RGB5551, 0x8000 | (0x11 << 10), 0xFF000089u},
    {GPUTexture::Format::RGB5551, 0x8001, 0xFF090000u},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.pixel);
    // Two pixels in a row padded to 8 bytes, then a second row.
    std::vector<u32> data(4, 0);
    // Bytes 0 and 2 hold the first row and byte 8 starts the second, so ignoring the pitch would
    // read the second row from the padding. The last pixel stays zero and isn't compared.
    std::memcpy(data.data(), &c.pixel, 2);
    std::memcpy(reinterpret_cast<u8*>(data.data()) + 2, &c.pixel, 2);
    std::memcpy(reinterpret_cast<u8*>(data.data()) + 8, &c.pixel, 2);
    u32 pitch = 8;
    ASSERT_TRUE(GPUTexture::ConvertTextureDataToRGBA8(2, 2, data, pitch, c.format));
    // The pitch is also an output: two RGBA8 pixels take 8 bytes, which happens to equal the
    // padded input row.
    EXPECT_EQ(pitch, 8u);
    EXPECT_EQ(data.size(), 4u);
    EXPECT_EQ(data[0], c.expected);
    EXPECT_EQ(data[1], c.expected);
    EXPECT_EQ(data[2], c.expected);
  }

  std::vector<u32> bgra = {0x11223344u, 0xAABBCCDDu};
  u32 pitch = 8;
  ASSERT_TRUE(GPUTexture::ConvertTextureDataToRGBA8(2, 1, bgra, pitch, GPUTexture::Format::BGRA8));
  // The first and third bytes change places, while green and alpha stay: 0x11223344 becomes
  // 0x11443322.
  EXPECT_EQ(bgra, (std::vector<u32>{0x11443322u, 0xAADDCCBBu}));

  TestSupport::LogRecorder log;
  // A format without a conversion must fail before it touches the data, and the message gives the
  // format as a number.
  std::vector<u32> untouched = {1, 2};
  EXPECT_FALSE(GPUTexture::ConvertTextureDataToRGBA8(2, 1, untouched, pitch, GPUTexture::Format::R16F));
  EXPECT_EQ(untouched, (std::vector<u32>{1, 2}));
  EXPECT_TRUE(log.Contains("Unknown pixel format 13"));
}

TEST(GPUTextureData, WideRowsConvertLikeSinglePixels)
{
  // Every 16-bit value, once as 256-pixel rows (converted eight at a time) and once as one-pixel rows.
  for (const GPUTexture::Format format : {GPUTexture::Format::RGB565, GPUTexture::Format::RGB5551})
  {
    // Two 16-bit pixels share each u32, so 65536 values need half as many elements.
    std::vector<u32> wide(65536 / 2);
    for (u32 i = 0; i < 65536; i++)
    {
      const u16 value = static_cast<u16>(i);
      std::memcpy(reinterpret_cast<u8*>(wide.data()) + i * 2, &value, 2);
    }
    std::vector<u32> narrow(65536);
    // Here each value has a u32 of its own. In little-endian order its low half comes first, so a
    // row is one pixel followed by two bytes of padding, which makes the pitch 4.
    for (u32 i = 0; i < 65536; i++)
      narrow[i] = i;

    u32 wide_pitch = 512;
    u32 narrow_pitch = 4;
    ASSERT_TRUE(GPUTexture::ConvertTextureDataToRGBA8(256, 256, wide, wide_pitch, format));
    ASSERT_TRUE(GPUTexture::ConvertTextureDataToRGBA8(1, 65536, narrow, narrow_pitch, format));
    // Both results hold one RGBA8 pixel per value in the same order, so any difference is between
    // the two conversion paths.
    EXPECT_EQ(wide, narrow) << GPUTexture::GetFormatName(format);
  }
}

// A single row must come back unchanged, and with three rows the middle one keeps its place.
TEST(GPUTextureData, FlipsRows)
{
  std::vector<u32> one = {7, 8};
  GPUTexture::FlipTextureDataRGBA8(2, 1, reinterpret_cast<u8*>(one.data()), 8);
  EXPECT_EQ(one, (std::vector<u32>{7, 8}));
  std::vector<u32> three = {1, 2, 3};
  GPUTexture::FlipTextureDataRGBA8(1, 3, reinterpret_cast<u8*>(three.data()), 4);
  EXPECT_EQ(three, (std::vector<u32>{3, 2, 1}));
}

TEST(GPUTextureData, ValidatesConfigurations)
{
  using Type = GPUTexture::Type;
  struct Case
  {
    u32 width, height, layers, levels, samples;
    Type type;
    const char* message; // empty when valid
  };
  // Each refused row gives the first rule it breaks. A width of 65536 is also above the maximum of
  // 4096, but is reported as invalid dimensions, so that check comes first. The last row is valid
  // with five levels, the full chain 16, 8, 4, 2, 1.
  static constexpr Case cases[] = {
    {65536, 1, 1, 1, 1, Type::Texture, "Invalid dimensions: 65536x1x1 1 1."},
    {4097, 16, 1, 1, 1, Type::Texture, "Texture width (4097) or height (16) exceeds max texture size (4096)."},
    {16, 16, 1, 1, 16, Type::RenderTarget, "Texture samples (16) exceeds max samples (8)."},
    {16, 16, 1, 2, 4, Type::RenderTarget, "Multisampled textures can't have mip levels."},
    {16, 16, 1, 1, 4, Type::Texture, "Multisampled textures must be render targets or depth stencil targets."},
    {16, 16, 2, 1, 1, Type::RenderTarget, "Texture arrays are not supported on targets."},
    {16, 16, 1, 2, 1, Type::RWTexture, "Mipmaps are not supported on targets."},
    {16, 16, 1, 1, 4, Type::RenderTarget, ""},
    {16, 16, 4, 5, 1, Type::DynamicTexture, ""},
  };
  TestSupport::NullGPUDevice::Options options;
  options.max_texture_size = 4096;
  // ValidateConfig() takes its limits from the global device, so one must be in place before the
  // loop. There is no fixture here to clear it, hence the reset at the end.
  g_gpu_device = std::make_unique<TestSupport::NullGPUDevice>(options);
  for (const Case& c : cases)
  {
    TestSupport::LogRecorder log;
    EXPECT_EQ(GPUTexture::ValidateConfig(c.width, c.height, c.layers, c.levels, c.samples, c.type),
              c.message[0] == '\0');
    if (c.message[0] != '\0')
    {
      // Compares the whole list, so a refusal must log exactly one message.
      EXPECT_EQ(log.Messages(), std::vector<std::string>{c.message});
    }
  }
  g_gpu_device.reset();
}

TEST(GPUTextureData, MipSizesAndPendingStates)
{
  TestSupport::NullGPUDevice dev;
  auto tex = dev.FetchTexture(20, 8, 1, 1, 1, GPUTexture::Type::RenderTarget, GPUTexture::Format::RGBA8);
  // Sizes are halved per level and stop at 1: 20 >> 3 is 2, while 20 >> 6 and 8 >> 4 would be 0.
  EXPECT_EQ(tex->GetMipWidth(3), 2u);
  EXPECT_EQ(tex->GetMipWidth(6), 1u);
  EXPECT_EQ(tex->GetMipHeight(4), 1u);
  dev.ClearRenderTarget(tex.get(), 0x12345678);
  // Invalidating changes only the state; the clear colour set before it is still there.
  dev.InvalidateRenderTarget(tex.get());
  EXPECT_EQ(tex->GetState(), GPUTexture::State::Invalidated);
  EXPECT_EQ(tex->GetClearColor(), 0x12345678u);
  // Depth and colour share one stored value, so clearing depth to 1.0 reads back as the bits of
  // that float, 0x3F800000.
  dev.ClearDepth(tex.get(), 1.0f);
  EXPECT_EQ(tex->GetClearColor(), 0x3F800000u);
  EXPECT_STREQ(GPUTexture::GetFormatName(GPUTexture::Format::RGB10A2), "RGB10A2");
  EXPECT_EQ(GPUTexture::GetPixelSize(GPUTexture::Format::RGBA32F), 16u);
  EXPECT_TRUE(GPUTexture::IsDepthFormat(GPUTexture::Format::D32FS8S));
  EXPECT_FALSE(GPUTexture::IsDepthFormat(GPUTexture::Format::R16));
}

} // namespace
