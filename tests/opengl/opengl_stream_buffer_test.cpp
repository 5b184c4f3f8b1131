/*
 * Streams bytes through OpenGLStreamBuffer and checks offsets, free space, fence waits and the
 * resulting GL store. Map reserves an aligned region and Unmap commits the bytes used, returning
 * their offset; the next Map carries on from there. With buffer storage the buffer is split into
 * 16 fenced chunks, and without it each upload respecifies the store from a CPU copy.
 */
#include "gl_context_fixture.h"

#include "util/opengl_stream_buffer.h"

#include <epoxy/gl.h>

#include <cstring>
#include <vector>

namespace {

using StreamBufferTest = GLContextTest;

TEST_F(StreamBufferTest, SyncingStreamAlignsAndReportsSpace)
{
  ASSERT_TRUE(g_gl_caps.has_buffer_storage);
  auto buffer = OpenGLStreamBuffer::Create(GL_ARRAY_BUFFER, 2 * 1024 * 1024);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(buffer->GetChunkSize(), 128u * 1024u);

  auto map = buffer->Map(16, 10);
  EXPECT_EQ(map.buffer_offset, 0u);
  // Space is counted in units of the alignment: 2 MiB / 16 = 131072.
  EXPECT_EQ(map.space_aligned, 2u * 1024u * 1024u / 16u);
  std::memset(map.pointer, 0xAB, 10);
  EXPECT_EQ(buffer->Unmap(10), 0u);

  map = buffer->Map(16, 16);
  // The first write ended at byte 10, so alignment 16 moves this one to byte 16, which is index 1
  // in 16-byte units.
  EXPECT_EQ(map.buffer_offset, 16u);
  EXPECT_EQ(map.index_aligned, 1u);
  std::memset(map.pointer, 0xCD, 16);
  EXPECT_EQ(buffer->Unmap(16), 16u);

  // The coherent mapping reaches the store without a flush.
  glFinish();
  std::vector<u8> readback(32);
  buffer->Bind();
  glGetBufferSubData(GL_ARRAY_BUFFER, 0, 32, readback.data());
  EXPECT_EQ(readback[9], 0xAB);
  EXPECT_EQ(readback[16], 0xCD);
  EXPECT_EQ(readback[31], 0xCD);
}

TEST_F(StreamBufferTest, WrapFencesTheBackAndWaitsForTheFront)
{
  // 16 chunks of 64 bytes; 14 chunks used, then a 3-chunk region wraps and needs chunks 0 to 3.
  auto buffer = OpenGLStreamBuffer::Create(GL_ARRAY_BUFFER, 1024);
  ASSERT_NE(buffer, nullptr);
  OpenGLStreamBuffer::ResetFenceWaitCount();

  buffer->Map(1, 896);
  EXPECT_EQ(buffer->Unmap(896), 0u);
  EXPECT_EQ(OpenGLStreamBuffer::GetFenceWaitCount(), 0u);

  // 896 + 192 = 1088 exceeds 1024, so the region restarts at 0. Its end, byte 192, falls in chunk
  // 192 / 64 = 3, so that chunk is waited for too: four waits, and 4 * 64 = 256 bytes free.
  const auto map = buffer->Map(1, 192);
  EXPECT_EQ(map.buffer_offset, 0u);
  EXPECT_EQ(map.space_aligned, 256u);
  EXPECT_EQ(OpenGLStreamBuffer::GetFenceWaitCount(), 4u);
  EXPECT_EQ(buffer->Unmap(192), 0u);

  // Moving on into chunk 4 waits for its fence, once.
  buffer->Map(1, 64);
  buffer->Unmap(64);
  EXPECT_EQ(OpenGLStreamBuffer::GetFenceWaitCount(), 5u);
}

TEST_F(StreamBufferTest, BufferDataStrategyRespecifiesTheStore)
{
  // A record without buffer storage picks the CPU-copy strategy.
  g_gl_caps.has_buffer_storage = false;
  auto buffer = OpenGLStreamBuffer::Create(GL_ARRAY_BUFFER, 256);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(buffer->GetChunkSize(), 256u);

  auto map = buffer->Map(4, 8);
  EXPECT_EQ(map.buffer_offset, 0u);
  EXPECT_EQ(map.space_aligned, 64u);

  GLint store_size = 0;
  buffer->Bind();
  // Unmapping 0 bytes leaves the store at 256, while unmapping 8 below shrinks it to those 8
  // bytes.
  EXPECT_EQ(buffer->Unmap(0), 0u);
  glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &store_size);
  EXPECT_EQ(store_size, 256);

  std::memcpy(map.pointer, "streamed", 8);
  EXPECT_EQ(buffer->Unmap(8), 0u);
  glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &store_size);
  EXPECT_EQ(store_size, 8);
  char readback[8] = {};
  glGetBufferSubData(GL_ARRAY_BUFFER, 0, 8, readback);
  EXPECT_EQ(std::memcmp(readback, "streamed", 8), 0);
}

TEST_F(StreamBufferTest, MapBeyondTheBufferIsRefused)
{
  auto buffer = OpenGLStreamBuffer::Create(GL_ARRAY_BUFFER, 1024);
  ASSERT_NE(buffer, nullptr);
  // An oversized request ends the process instead of returning null; the empty pattern accepts
  // whatever it prints.
  EXPECT_DEATH(buffer->Map(1, 2048), "");
}

} // namespace
