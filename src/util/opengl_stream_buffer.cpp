/*
 * Hands out write space in a GL buffer through a Map, write, Unmap cycle, with two strategies
 * behind one interface. The first keeps an immutable store mapped for good and walks through it as
 * a ring, using fences so that the CPU does not overwrite data the GPU may still read. The second
 * collects the data in CPU memory and re-specifies the whole buffer on commit. Create tries the
 * first and falls back to the second when storage is not supported or fails.
 */
#include "util/opengl_stream_buffer.h"
#include "util/shadergen.h"

#include "common/assert.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <array>
#include <cstdlib>

namespace {

// Counts each fence that had to be passed, even when the GPU had already signalled it.
u32 s_fence_wait_count = 0;

// A persistent, coherent mapping of an immutable store, handed out front to back and fenced per chunk.
class BufferStorageStreamBuffer final : public OpenGLStreamBuffer
{
public:
  static constexpr u32 NUM_SYNC_POINTS = 16;

  BufferStorageStreamBuffer(u32 target, u32 buffer_id, u32 size, u8* mapped)
    : OpenGLStreamBuffer(target, buffer_id, size), m_mapped(mapped), m_bytes_per_chunk((size + NUM_SYNC_POINTS - 1) / NUM_SYNC_POINTS)
  {
  }

  ~BufferStorageStreamBuffer() override
  {
    glBindBuffer(m_target, m_buffer_id);
    glUnmapBuffer(m_target);
    glBindBuffer(m_target, 0);
    for (GLsync& fence : m_fences)
    {
      if (fence)
        glDeleteSync(fence);
    }
    glDeleteBuffers(1, &m_buffer_id);
  }

  MappingResult Map(u32 alignment, u32 min_size) override
  {
    DebugAssert(alignment > 0);
    // A region larger than the whole store cannot be handed out.
    Assert(min_size <= m_size);

    // Plain division is used, so the alignment need not be a power of two: position 100 with
    // alignment 24 moves to 120, which is index 5.
    if (m_position > 0)
      m_position = ((m_position + alignment - 1) / alignment) * alignment;

    AllocateSpace(min_size);

    return MappingResult{m_mapped + m_position, m_position, m_position / alignment,
                         (m_bytes_per_chunk * m_available_block_index - m_position) / alignment};
  }

  u32 Unmap(u32 used_size) override
  {
    // Only here does the position advance. Until then another Map would hand out the same region
    // again.
    const u32 offset = m_position;
    m_position += used_size;
    return offset;
  }

  u32 GetChunkSize() const override { return m_size / NUM_SYNC_POINTS; }

private:
  void FenceUpTo(u32 chunk)
  {
    // A chunk is fenced once the position has left it, at a later Map. By then the commands that
    // read it must have been issued, or the fence would not cover them.
    for (; m_used_block_index < chunk; m_used_block_index++)
      m_fences[m_used_block_index] = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  }

  void WaitFor(u32 chunk)
  {
    if (m_fences[chunk])
    {
      // The flush bit submits a fence still sitting in the command queue; without it the wait
      // might never end.
      glClientWaitSync(m_fences[chunk], GL_SYNC_FLUSH_COMMANDS_BIT, GL_TIMEOUT_IGNORED);
      glDeleteSync(m_fences[chunk]);
      m_fences[chunk] = nullptr;
      s_fence_wait_count++;
    }
  }

  void AllocateSpace(u32 size)
  {
    // With 100-byte chunks, position 250 and size 100, chunks 0 and 1 get fences, and chunks up to
    // 3 must be free, as 350 / 100 + 1 is 4.
    FenceUpTo(m_position / m_bytes_per_chunk);

    const u32 needed = std::min((m_position + size) / m_bytes_per_chunk + 1, NUM_SYNC_POINTS);
    for (; m_available_block_index < needed; m_available_block_index++)
      WaitFor(m_available_block_index);

    if ((m_position + size) > m_size)
    {
      // Wrap: fence everything behind, then wait for the chunks at the front the region needs.
      FenceUpTo(NUM_SYNC_POINTS);
      m_position = 0;
      // The fences above must exist before this wait, since a large region may reach chunks
      // written in the pass just ended.
      WaitFor(0);
      m_available_block_index = 1;
      const u32 front = std::min(size / m_bytes_per_chunk + 1, NUM_SYNC_POINTS);
      for (; m_available_block_index < front; m_available_block_index++)
        WaitFor(m_available_block_index);
      m_used_block_index = 0;
    }
  }

  u8* m_mapped;
  // Rounded up, so that sixteen chunks cover the whole store.
  u32 m_bytes_per_chunk;
  u32 m_position = 0;
  u32 m_used_block_index = 0;
  // Starts at the end because a new store has no chunk in use by the GPU; the first pass waits for
  // nothing.
  u32 m_available_block_index = NUM_SYNC_POINTS;
  std::array<GLsync, NUM_SYNC_POINTS> m_fences = {};
};

// A CPU copy uploaded with glBufferData on every non-empty commit.
class BufferDataStreamBuffer final : public OpenGLStreamBuffer
{
public:
  BufferDataStreamBuffer(u32 target, u32 buffer_id, u32 size) : OpenGLStreamBuffer(target, buffer_id, size)
  {
    // aligned_alloc wants a size that is a multiple of the alignment, so 100 bytes become 128.
    m_cpu_buffer = static_cast<u8*>(std::aligned_alloc(32, (size + 31u) & ~31u));
    if (!m_cpu_buffer)
      Panic("Failed to allocate CPU storage for GL buffer");
  }

  ~BufferDataStreamBuffer() override
  {
    std::free(m_cpu_buffer);
    glDeleteBuffers(1, &m_buffer_id);
  }

  MappingResult Map(u32 alignment, u32 min_size) override
  {
    DebugAssert(alignment > 0);
    Assert(min_size <= m_size);
    // The offset is 0 on every call, because each commit replaces the buffer's contents from the
    // start.
    return MappingResult{m_cpu_buffer, 0, 0, m_size / alignment};
  }

  u32 Unmap(u32 used_size) override
  {
    if (used_size == 0)
      return 0;
    glBindBuffer(m_target, m_buffer_id);
    // New storage lets the driver keep the old contents for draws still pending, so no fence is
    // needed. The buffer stays bound afterwards.
    glBufferData(m_target, used_size, m_cpu_buffer, GL_STREAM_DRAW);
    return 0;
  }

  u32 GetChunkSize() const override { return m_size; }

private:
  u8* m_cpu_buffer = nullptr;
};

} // namespace

OpenGLStreamBuffer::OpenGLStreamBuffer(u32 target, u32 buffer_id, u32 size)
  : m_target(target), m_buffer_id(buffer_id), m_size(size)
{
}

OpenGLStreamBuffer::~OpenGLStreamBuffer() = default;

void OpenGLStreamBuffer::Bind()
{
  glBindBuffer(m_target, m_buffer_id);
}

void OpenGLStreamBuffer::Unbind()
{
  glBindBuffer(m_target, 0);
}

u32 OpenGLStreamBuffer::GetFenceWaitCount()
{
  return s_fence_wait_count;
}

void OpenGLStreamBuffer::ResetFenceWaitCount()
{
  s_fence_wait_count = 0;
}

u32 OpenGLStreamBuffer::CreateStorageBuffer(u32 target, u32 size, u32 flags)
{
  GLuint buffer_id = 0;
  glGenBuffers(1, &buffer_id);
  glBindBuffer(target, buffer_id);
  if (g_gl_caps.buffer_storage_ext)
    glBufferStorageEXT(target, size, nullptr, flags);
  else
    glBufferStorage(target, size, nullptr, flags);
  return buffer_id;
}

std::unique_ptr<OpenGLStreamBuffer> OpenGLStreamBuffer::Create(u32 target, u32 size)
{
  if (g_gl_caps.has_buffer_storage)
  {
    // Clears an older error, so that the check below speaks for the storage call.
    glGetError();
    const GLbitfield flags = GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
    GLuint buffer_id = CreateStorageBuffer(target, size, flags);

    if (glGetError() == GL_NO_ERROR)
    {
      // A null mapping falls through to the glBufferData strategy rather than writing through it.
      if (void* mapped = glMapBufferRange(target, 0, size, flags))
        return std::make_unique<BufferStorageStreamBuffer>(target, buffer_id, size, static_cast<u8*>(mapped));
    }

    // Immutable storage cannot be re-specified by glBufferData, so the fallback needs a fresh
    // buffer name.
    glBindBuffer(target, 0);
    glDeleteBuffers(1, &buffer_id);
  }

  glGetError();
  GLuint buffer_id = 0;
  glGenBuffers(1, &buffer_id);
  glBindBuffer(target, buffer_id);
  glBufferData(target, size, nullptr, GL_STREAM_DRAW);
  if (glGetError() != GL_NO_ERROR)
  {
    glBindBuffer(target, 0);
    glDeleteBuffers(1, &buffer_id);
    return nullptr;
  }

  return std::make_unique<BufferDataStreamBuffer>(target, buffer_id, size);
}
