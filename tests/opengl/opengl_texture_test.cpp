/*
 * Uploads known byte patterns to textures, texel buffers and download textures, reads them back
 * and compares the bytes. Pattern makes the data and ReadBack fetches a level or layer on desktop
 * GL, while the ES test goes through OpenGLDownloadTexture instead. Texture updates take a direct
 * path or, once SetUploadStream has been given a stream buffer, can pass through that buffer. The
 * stream pointer is shared by all textures, so the fixture clears it after each test.
 */
#include "gl_context_fixture.h"

#include "util/opengl_stream_buffer.h"
#include "util/opengl_texture.h"

#include <epoxy/gl.h>

#include <cstdlib>
#include <cstring>
#include <numeric>
#include <vector>

namespace {

using Format = GPUTexture::Format;

// Steps of 7 modulo 256 repeat only after 256 bytes, so a row or pixel landing in the wrong place
// shows up in a comparison. For example, seed 3 gives 3, 10, 17.
std::vector<u8> Pattern(size_t size, u8 seed)
{
  std::vector<u8> data(size);
  for (size_t i = 0; i < size; i++)
    data[i] = static_cast<u8>(seed + i * 7);
  return data;
}

// Reads a level (or one layer of it) back with the table's format and type.
std::vector<u8> ReadBack(const OpenGLTexture& tex, u32 level = 0, u32 layer = 0)
{
  // The false picks the desktop table, so this helper suits desktop contexts.
  const auto [internal_format, format, type] = OpenGLTexture::GetPixelFormatMapping(tex.GetFormat(), false);
  const u32 row = tex.GetMipWidth(level) * GPUTexture::GetPixelSize(tex.GetFormat());
  std::vector<u8> out(row * tex.GetMipHeight(level));
  // Rows in out are tightly packed. At GL's default alignment of 4, a 5-byte R8 row would be
  // padded to 8 bytes and no longer match the buffer's size.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  // The layer goes in as the z offset with a depth of 1, and the byte count lets GL refuse a read
  // that would overrun out.
  glGetTextureSubImage(tex.GetGLId(), level, 0, 0, layer, tex.GetMipWidth(level), tex.GetMipHeight(level), 1, format,
                       type, static_cast<GLsizei>(out.size()), out.data());
  return out;
}

class TextureTest : public GLContextTest
{
protected:
  // A test's stream buffer is a local that is gone by now, so the shared pointer must not outlive
  // it.
  void TearDown() override { OpenGLTexture::SetUploadStream(nullptr); }
};

TEST_F(TextureTest, ColourFormatsRoundTrip)
{
  static constexpr Format formats[] = {Format::RGBA8, Format::BGRA8, Format::RGB565, Format::RGB5551, Format::R8,
                                       Format::R16,   Format::R16I,  Format::R16U,   Format::R16F,    Format::R32I,
                                       Format::R32U,  Format::R32F,  Format::RG8,    Format::RG16,    Format::RG16F,
                                       Format::RG32F, Format::RGBA16, Format::RGBA16F, Format::RGB10A2};
  for (const Format format : formats)
  {
    SCOPED_TRACE(GPUTexture::GetFormatName(format));
    const u32 pitch = 5 * GPUTexture::GetPixelSize(format);
    auto data = Pattern(pitch * 3, static_cast<u8>(format));
    // Float formats hold any bit pattern but NaNs; keep them finite and positive.
    if (format == Format::R16F || format == Format::RG16F || format == Format::RGBA16F)
      for (size_t i = 1; i < data.size(); i += 2)
        data[i] &= 0x3B;
    // Byte 3 holds the sign and the upper exponent bits on a little-endian machine. Masking with
    // 0x3F clears the sign and the top exponent bit, so the exponent can't be all ones, the mark
    // of infinities and NaNs.
    if (format == Format::R32F || format == Format::RG32F)
      for (size_t i = 3; i < data.size(); i += 4)
        data[i] &= 0x3F;

    auto tex = OpenGLTexture::Create(5, 3, 1, 1, 1, GPUTexture::Type::Texture, format, data.data(), pitch);
    ASSERT_NE(tex, nullptr);
    EXPECT_EQ(ReadBack(*tex), data);

    // Update a 2x2 corner through the direct path.
    const auto patch = Pattern(2 * 2 * GPUTexture::GetPixelSize(format), 0x10);
    std::vector<u8> expected = data;
    const u32 ps = GPUTexture::GetPixelSize(format);
    // The patch covers x 3 to 4 and y 1 to 2, the far corner of the 5x3 image, hence the shift by
    // one row and three pixels.
    for (u32 y = 0; y < 2; y++)
      std::copy_n(patch.begin() + y * 2 * ps, 2 * ps, expected.begin() + (y + 1) * pitch + 3 * ps);
    // The patch bytes were not masked as the initial data was and could form NaNs, so float
    // formats stop here.
    if (format == Format::R16F || format == Format::RG16F || format == Format::RGBA16F || format == Format::R32F ||
        format == Format::RG32F)
      continue;
    ASSERT_TRUE(tex->Update(3, 1, 2, 2, patch.data(), 2 * ps));
    EXPECT_EQ(ReadBack(*tex), expected);
  }
}

TEST_F(TextureTest, GLESTableDiffers)
{
  EXPECT_EQ(std::get<0>(OpenGLTexture::GetPixelFormatMapping(Format::R16, true)), static_cast<u32>(GL_R16F));
  EXPECT_EQ(std::get<2>(OpenGLTexture::GetPixelFormatMapping(Format::R16, true)), static_cast<u32>(GL_HALF_FLOAT));
  // An internal format of 0 marks a format ES lacks; Create returns null for these two in the ES
  // test below.
  EXPECT_EQ(std::get<0>(OpenGLTexture::GetPixelFormatMapping(Format::RGB5551, true)), 0u);
  EXPECT_EQ(std::get<0>(OpenGLTexture::GetPixelFormatMapping(Format::RGB10A2, true)), 0u);
  EXPECT_EQ(std::get<0>(OpenGLTexture::GetPixelFormatMapping(Format::RG16, false)), static_cast<u32>(GL_RG16));
  EXPECT_EQ(std::get<2>(OpenGLTexture::GetPixelFormatMapping(Format::RGBA16, false)),
            static_cast<u32>(GL_UNSIGNED_SHORT));
  // 17 pixels of 4 bytes make 68 bytes, which the upload pitch pads to 128.
  EXPECT_EQ(OpenGLTexture::GetUploadPitch(Format::RGBA8, 17), 128u);
}

TEST_F(TextureTest, OddPitchUploadsRestoreAlignment)
{
  // R8 of width 3: every row is 3 bytes, which GL reads at alignment 4 unless told otherwise.
  const auto data = Pattern(9, 1);
  auto tex = OpenGLTexture::Create(3, 3, 1, 1, 1, GPUTexture::Type::Texture, Format::R8, data.data(), 3);
  ASSERT_NE(tex, nullptr);
  GLint alignment = 0;
  // 4 is GL's default, and other uploads may count on it. ReadBack changes the pack alignment, not
  // this unpack one.
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  EXPECT_EQ(alignment, 4);
  EXPECT_EQ(ReadBack(*tex), data);

  const auto update = Pattern(9, 50);
  ASSERT_TRUE(tex->Update(0, 0, 3, 3, update.data(), 3));
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  EXPECT_EQ(alignment, 4);
  EXPECT_EQ(ReadBack(*tex), update);
}

TEST_F(TextureTest, MipLevelsFollowEachOther)
{
  // 4x4 then 2x2 then 1x1 RGBA8, tightly packed.
  const auto data = Pattern((16 + 4 + 1) * 4, 3);
  auto tex = OpenGLTexture::Create(4, 4, 1, 3, 1, GPUTexture::Type::Texture, Format::RGBA8, data.data(), 16);
  ASSERT_NE(tex, nullptr);
  // Level 0 takes 16 * 4 = 64 bytes, so level 1 is bytes 64 to 79 and level 2 the last 4. The
  // pitch of 16 passed to Create describes level 0; the smaller levels have shorter rows.
  EXPECT_EQ(ReadBack(*tex, 1), std::vector<u8>(data.begin() + 64, data.begin() + 80));
  EXPECT_EQ(ReadBack(*tex, 2), std::vector<u8>(data.begin() + 80, data.end()));
}

TEST_F(TextureTest, StreamedUpdatesMapsAndArrayLayers)
{
  // A sixteenth of 4 KiB gives the 256-byte chunks that decide between the two upload paths.
  auto stream = OpenGLStreamBuffer::Create(GL_PIXEL_UNPACK_BUFFER, 4 * 1024);
  ASSERT_NE(stream, nullptr);
  // While a pixel unpack buffer is bound, GL takes upload pointers as offsets into it, so direct
  // uploads from client memory need it unbound.
  stream->Unbind();
  OpenGLTexture::SetUploadStream(stream.get());

  auto tex = OpenGLTexture::Create(8, 8, 3, 1, 1, GPUTexture::Type::Texture, Format::RGBA8);
  ASSERT_NE(tex, nullptr);

  // Small enough for one chunk: through the stream, at the layer asked for.
  const auto small = Pattern(8 * 2 * 4, 9);
  ASSERT_TRUE(tex->Update(0, 0, 8, 2, small.data(), 32, 2));
  const auto layer2 = ReadBack(*tex, 0, 2);
  EXPECT_EQ(std::vector<u8>(layer2.begin(), layer2.begin() + 64), small);
  const auto layer0_before = ReadBack(*tex, 0, 0);
  EXPECT_NE(std::vector<u8>(layer0_before.begin(), layer0_before.begin() + 64), small);

  // Larger than a chunk (256 bytes): the direct path, also at the layer.
  const auto big = Pattern(8 * 8 * 4, 11);
  ASSERT_TRUE(tex->Update(0, 0, 8, 8, big.data(), 32, 1));
  EXPECT_EQ(ReadBack(*tex, 0, 1), big);

  void* map = nullptr;
  u32 stride = 0;
  // Layer 3 is one past the last of three, and in the next call x 1 plus width 8 passes the right
  // edge. Both are refused with false.
  EXPECT_FALSE(tex->Map(&map, &stride, 0, 0, 8, 8, 3));
  EXPECT_FALSE(tex->Map(&map, &stride, 1, 0, 8, 8, 0));
  ASSERT_TRUE(tex->Map(&map, &stride, 4, 4, 4, 4, 0));
  // A row of 4 pixels is 16 bytes but the stride is 64, so writers must step by the stride and not
  // by the row size.
  EXPECT_EQ(stride, 64u);
  for (u32 y = 0; y < 4; y++)
    std::fill_n(static_cast<u8*>(map) + y * stride, 16, static_cast<u8>(0xE0 + y));
  tex->Unmap();
  const auto layer0 = ReadBack(*tex, 0, 0);
  // Pixel (4, 5) is in the second mapped row, filled with 0xE1. The next check takes the last byte
  // of pixel (7, 7), from the fourth row.
  EXPECT_EQ(layer0[(5 * 8 + 4) * 4], 0xE1);
  EXPECT_EQ(layer0[(7 * 8 + 7) * 4 + 3], 0xE3);
}

TEST_F(TextureTest, ArrayInitialDataIsRefused)
{
  const auto data = Pattern(64, 0);
  // Layered textures can be created without data, as in the test above; passing data for two
  // layers gives null.
  EXPECT_EQ(OpenGLTexture::Create(2, 2, 2, 1, 1, GPUTexture::Type::Texture, Format::RGBA8, data.data(), 8), nullptr);
}

TEST_F(TextureTest, SamplerFilters)
{
  // The cases show bit 0 choosing the min filter and bit 2 the mip filter: 0x4 with a LOD range
  // gives nearest within a level and linear between levels. The maximum LOD starts at bit 18.
  struct Case
  {
    u64 key;
    GLint min_filter;
  };
  // min linear, mip linear; LOD 0..0 keeps a plain filter, LOD 0..4 takes the mipmapped one.
  static constexpr Case cases[] = {{0x5, GL_LINEAR}, {0x5 | (4ull << 18), GL_LINEAR_MIPMAP_LINEAR},
                                   {0x4 | (4ull << 18), GL_NEAREST_MIPMAP_LINEAR}, {0x0, GL_NEAREST}};
  for (const Case& c : cases)
  {
    auto sampler = OpenGLSampler::Create(GPUSampler::Config{c.key});
    ASSERT_NE(sampler, nullptr);
    GLint value = 0;
    glGetSamplerParameteriv(sampler->GetGLId(), GL_TEXTURE_MIN_FILTER, &value);
    EXPECT_EQ(value, c.min_filter) << std::hex << c.key;
  }
}

TEST_F(TextureTest, DownloadTexturesReadBack)
{
  const auto data = Pattern(6 * 4 * 4, 21);
  auto tex = OpenGLTexture::Create(6, 4, 1, 1, 1, GPUTexture::Type::Texture, Format::RGBA8, data.data(), 24);
  ASSERT_NE(tex, nullptr);

  // Pack buffer: queued, complete after Flush.
  auto packed = OpenGLDownloadTexture::Create(6, 4, Format::RGBA8, nullptr, 0, 0, true);
  ASSERT_NE(packed, nullptr);
  EXPECT_TRUE(packed->UsesPackBuffer());
  // The source corner is (1, 1), so row y of the copy begins at byte (y + 1) * 24 + 4 of the data
  // and runs for 4 * 4 = 16 bytes.
  packed->CopyFromTexture(0, 0, tex.get(), 1, 1, 4, 2, 0, 0);
  EXPECT_TRUE(packed->NeedsFlush());
  packed->Flush();
  EXPECT_FALSE(packed->NeedsFlush());
  EXPECT_EQ(packed->GetMapPitch(), 64u);
  for (u32 y = 0; y < 2; y++)
    EXPECT_EQ(std::memcmp(packed->GetMapPointer() + y * 64, data.data() + (y + 1) * 24 + 4, 16), 0) << y;

  // Caller memory: never a pack buffer, its pitch kept, and left alone on destruction.
  std::vector<u8> memory(4 * 28, 0);
  {
    // The pitch of 28 leaves 4 spare bytes after each 24-byte row. The inner scope destroys the
    // object before the memory is compared.
    auto imported = OpenGLDownloadTexture::Create(6, 4, Format::RGBA8, memory.data(), memory.size(), 28, true);
    ASSERT_NE(imported, nullptr);
    EXPECT_FALSE(imported->UsesPackBuffer());
    imported->CopyFromTexture(0, 0, tex.get(), 0, 0, 6, 4, 0, 0);
    EXPECT_FALSE(imported->NeedsFlush());
  }
  for (u32 y = 0; y < 4; y++)
    EXPECT_EQ(std::memcmp(memory.data() + y * 28, data.data() + y * 24, 24), 0) << y;
}

TEST_F(TextureTest, TexelBuffersStreamElements)
{
  for (const bool use_ssbo : {false, true})
  {
    SCOPED_TRACE(use_ssbo ? "storage buffer" : "buffer texture");
    auto buffer = OpenGLTextureBuffer::Create(GPUTextureBuffer::Format::R16UI, 1024, use_ssbo);
    ASSERT_NE(buffer, nullptr);
    // Only the buffer texture variant owns a texture; a storage buffer is bound directly and
    // reports 0.
    EXPECT_EQ(buffer->GetTextureId() != 0, !use_ssbo);

    u16* elements = static_cast<u16*>(buffer->Map(3));
    elements[0] = 1;
    elements[1] = 2;
    elements[2] = 3;
    buffer->Unmap(3);
    EXPECT_EQ(buffer->GetCurrentPosition(), 0u);
    buffer->Map(4);
    // Positions count elements, not bytes: three u16 values advance it by 3, not 6.
    EXPECT_EQ(buffer->GetCurrentPosition(), 3u);
    buffer->Unmap(0);

    glFinish();
    u16 readback[3] = {};
    buffer->GetBuffer()->Bind();
    // The two variants may use different binding targets, so the target is asked of the buffer.
    glGetBufferSubData(buffer->GetBuffer()->GetGLTarget(), 0, sizeof(readback), readback);
    EXPECT_EQ(readback[2], 3);
  }
}

class GLESTextureTest : public TextureTest
{
protected:
  // The variable has to be set before the base SetUp and is removed right after, so later tests in
  // the process don't inherit the ES preference.
  void SetUp() override
  {
    setenv("PREFER_GLES_CONTEXT", "1", 1);
    TextureTest::SetUp();
    unsetenv("PREFER_GLES_CONTEXT");
  }
};

TEST_F(GLESTextureTest, R16IsHalfFloatAndPackedBGRAIsUnsupported)
{
  ASSERT_TRUE(g_gl_caps.is_gles);
  auto tex = OpenGLTexture::Create(4, 4, 1, 1, 1, GPUTexture::Type::Texture, Format::R16);
  ASSERT_NE(tex, nullptr);
  glBindTexture(GL_TEXTURE_2D, tex->GetGLId());
  GLint internal_format = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &internal_format);
  EXPECT_EQ(internal_format, GL_R16F);
  EXPECT_EQ(OpenGLTexture::Create(4, 4, 1, 1, 1, GPUTexture::Type::Texture, Format::RGB5551), nullptr);
  EXPECT_EQ(OpenGLTexture::Create(4, 4, 1, 1, 1, GPUTexture::Type::Texture, Format::RGB10A2), nullptr);

  // ES reads back through a framebuffer.
  const auto data = Pattern(4 * 4 * 4, 5);
  auto rgba = OpenGLTexture::Create(4, 4, 1, 1, 1, GPUTexture::Type::Texture, Format::RGBA8, data.data(), 16);
  ASSERT_NE(rgba, nullptr);
  auto download = OpenGLDownloadTexture::Create(4, 4, Format::RGBA8, nullptr, 0, 0, true);
  ASSERT_NE(download, nullptr);
  download->CopyFromTexture(0, 0, rgba.get(), 0, 0, 4, 4, 0, 0, false);
  download->Flush();
  // Each side steps by its own pitch: the source rows are 16 bytes apart, while the download's may
  // be padded.
  for (u32 y = 0; y < 4; y++)
    EXPECT_EQ(std::memcmp(download->GetMapPointer() + y * download->GetMapPitch(), data.data() + y * 16, 16), 0);
}

} // namespace
