// A GL buffer for data that changes every draw: a persistently mapped store fenced in sixteen chunks
// when buffer storage exists, a CPU copy re-specified with glBufferData otherwise.
#pragma once

#include "common/types.h"

#include <memory>

class OpenGLStreamBuffer
{
public:
  struct MappingResult
  {
    void* pointer;
    u32 buffer_offset;
    u32 index_aligned; // offset in units of the alignment
    u32 space_aligned; // units that may be written without waiting
  };

  virtual ~OpenGLStreamBuffer();

  u32 GetGLBufferId() const { return m_buffer_id; }
  u32 GetGLTarget() const { return m_target; }
  u32 GetSize() const { return m_size; }

  void Bind();
  void Unbind();

  virtual MappingResult Map(u32 alignment, u32 min_size) = 0;
  // Commits `used_size` bytes and returns the buffer offset they start at.
  virtual u32 Unmap(u32 used_size) = 0;
  virtual u32 GetChunkSize() const = 0;

  static std::unique_ptr<OpenGLStreamBuffer> Create(u32 target, u32 size);

  // A new buffer bound at `target` with immutable storage of `size` bytes (core or EXT entry point).
  static u32 CreateStorageBuffer(u32 target, u32 size, u32 flags);

  // Fence waits since the last reset, for tests of the chunk bookkeeping.
  static u32 GetFenceWaitCount();
  static void ResetFenceWaitCount();

protected:
  OpenGLStreamBuffer(u32 target, u32 buffer_id, u32 size);

  u32 m_target;
  u32 m_buffer_id;
  u32 m_size;
};
