// The GPU back end: records of VRAM work in a 4 MiB single-producer, single-consumer byte ring,
// executed by the GPU thread, or at once on the emulation thread when no thread runs.
#pragma once

#include "core/gpu/gpu.h"

#include "common/threading.h"
#include "common/types.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <semaphore>

enum class GPUBackendCommandType : u8
{
  Wraparound,
  Sync,
  FillVRAM,
  UpdateVRAM,
  CopyVRAM,
  SetDrawingArea,
  UpdateCLUT,
  DrawPolygon,
  DrawRectangle,
  DrawLine,
};

struct GPUBackendCommandParameters
{
  u8 bits;

  bool InterlacedRendering() const { return bits & 1; }
  u8 ActiveLineLSB() const { return (bits >> 1) & 1; }
  bool SetMaskWhileDrawing() const { return (bits >> 2) & 1; }
  bool CheckMaskBeforeDraw() const { return (bits >> 3) & 1; }

  static GPUBackendCommandParameters Make(bool interlaced, u8 active_line_lsb, bool set_mask, bool check_mask)
  {
    return {static_cast<u8>(static_cast<u8>(interlaced) | ((active_line_lsb & 1) << 1) | (static_cast<u8>(set_mask) << 2) |
                            (static_cast<u8>(check_mask) << 3))};
  }
};

struct GPUBackendCommand
{
  u32 size;
  GPUBackendCommandType type;
  GPUBackendCommandParameters params;
  u8 reserved[2];
};
static_assert(sizeof(GPUBackendCommand) == 8);

struct GPUBackendSyncCommand : GPUBackendCommand
{
  u8 allow_sleep;
};

struct GPUBackendFillVRAMCommand : GPUBackendCommand
{
  u16 x, y, width, height;
  u32 color;
};

// width x height pixels follow the record's fields.
struct GPUBackendUpdateVRAMCommand : GPUBackendCommand
{
  u16 x, y, width, height;

  u16* Pixels() { return reinterpret_cast<u16*>(this + 1); }
  const u16* Pixels() const { return reinterpret_cast<const u16*>(this + 1); }
  static u32 SizeFor(u32 width, u32 height) { return sizeof(GPUBackendUpdateVRAMCommand) + width * height * 2; }
};

struct GPUBackendCopyVRAMCommand : GPUBackendCommand
{
  u16 src_x, src_y, dst_x, dst_y, width, height;
};

struct GPUBackendSetDrawingAreaCommand : GPUBackendCommand
{
  GPUDrawingArea area;
  GPUClampedDrawingArea clamped_area;
};

struct GPUBackendUpdateCLUTCommand : GPUBackendCommand
{
  u16 reg;
  u8 clut_is_8bit;
};

struct GPUBackendDrawCommand : GPUBackendCommand
{
  u16 draw_mode;
  u32 rc;
  u16 palette;
  GPUTextureWindow window;
};

struct GPUBackendDrawPolygonCommand : GPUBackendDrawCommand
{
  struct Vertex
  {
    s32 x, y;
    u32 color;
    u16 texcoord;
  };
  u16 num_vertices;
  Vertex vertices[4];
};

struct GPUBackendDrawRectangleCommand : GPUBackendDrawCommand
{
  s32 x, y;
  u16 width, height;
  u16 texcoord;
  u32 color;
};

// num_vertices vertices follow the record's fields.
struct GPUBackendDrawLineCommand : GPUBackendDrawCommand
{
  struct Vertex
  {
    s32 x, y;
    u32 color;
  };
  u16 num_vertices;

  Vertex* Vertices() { return reinterpret_cast<Vertex*>(this + 1); }
  const Vertex* Vertices() const { return reinterpret_cast<const Vertex*>(this + 1); }
  static u32 SizeFor(u32 num_vertices) { return sizeof(GPUBackendDrawLineCommand) + num_vertices * sizeof(Vertex); }
};

// The parameter byte of a record for the GPU's current interlacing, with these mask bits.
GPUBackendCommandParameters MakeGPUBackendParameters(const GPU& gpu, bool set_mask, bool check_mask);

// The software front end's rules for a polygon record: the size test and the clip against the drawing
// area, with one retry of the positions wrapped to 11 bits (the record then holds them); the drawing
// time of the triangles kept. False when no triangle is kept (the record is not to be pushed).
bool CullBackendPolygon(const GPU& gpu, GPUBackendDrawPolygonCommand* cmd, s32* ticks);

class alignas(64) GPUBackend
{
public:
  static constexpr u32 COMMAND_QUEUE_SIZE = 4 * 1024 * 1024;
  static constexpr u32 THRESHOLD_TO_WAKE_GPU = 256;
  static constexpr u32 MAX_COMMAND_SIZE = COMMAND_QUEUE_SIZE - sizeof(GPUBackendCommand);

  GPUBackend();
  virtual ~GPUBackend();

  GPUBackend(const GPUBackend&) = delete;
  GPUBackend& operator=(const GPUBackend&) = delete;

  virtual bool Initialize(bool force_thread);
  virtual void UpdateSettings();
  virtual void Reset();
  virtual void Shutdown();

  virtual void FillVRAM(u32 x, u32 y, u32 width, u32 height, u32 color, GPUBackendCommandParameters params) = 0;
  virtual void UpdateVRAM(u32 x, u32 y, u32 width, u32 height, const void* data,
                          GPUBackendCommandParameters params) = 0;
  virtual void CopyVRAM(u32 src_x, u32 src_y, u32 dst_x, u32 dst_y, u32 width, u32 height,
                        GPUBackendCommandParameters params) = 0;
  virtual void DrawPolygon(const GPUBackendDrawPolygonCommand* cmd) = 0;
  virtual void DrawRectangle(const GPUBackendDrawRectangleCommand* cmd) = 0;
  virtual void DrawLine(const GPUBackendDrawLineCommand* cmd) = 0;
  virtual void FlushRender() = 0;
  virtual void SetDrawingArea(const GPUDrawingArea& area, const GPUClampedDrawingArea& clamped_area) = 0;
  virtual void UpdateCLUT(u16 reg, bool clut_is_8bit) = 0;

  // Records the renderers queue as they are: built and pushed in one call.
  void PushFillVRAM(u32 x, u32 y, u32 width, u32 height, u32 color, GPUBackendCommandParameters params);
  void PushUpdateVRAM(u32 x, u32 y, u32 width, u32 height, const void* data, GPUBackendCommandParameters params);
  void PushCopyVRAM(u32 src_x, u32 src_y, u32 dst_x, u32 dst_y, u32 width, u32 height,
                    GPUBackendCommandParameters params);
  void PushUpdateCLUT(u16 reg, bool clut_is_8bit, GPUBackendCommandParameters params);
  void PushSetDrawingArea(const GPUDrawingArea& area, const GPUClampedDrawingArea& clamped_area,
                          GPUBackendCommandParameters params);

  // A record of at least size bytes in the ring, with its size and type set; push it or abandon it.
  GPUBackendCommand* AllocateCommand(GPUBackendCommandType type, u32 size);
  void PushCommand(GPUBackendCommand* cmd);
  // Returns when every record pushed before it has run.
  void Sync(bool allow_sleep);
  void RunCommand(const GPUBackendCommand* cmd);

  void StartGPUThread();
  void StopGPUThread();
  bool IsUsingThread() const { return m_use_gpu_thread; }
  Threading::Thread* GetThread() { return m_use_gpu_thread ? &m_gpu_thread : nullptr; }

  // Ring positions, for tests.
  u32 GetReadPosition() const { return m_command_fifo_read_ptr.load(std::memory_order_acquire); }
  u32 GetWritePosition() const { return m_write_ptr; }
  u32 GetPendingCommandSize() const;

private:
  void RunGPULoop();
  void WakeGPUThread();
  // Makes the records pushed so far visible to the GPU thread.
  void PublishWritePosition();

  std::counting_semaphore<2147483647> m_sync_semaphore{0};
  std::atomic<u8> m_gpu_thread_sleeping{0};
  std::atomic<u8> m_gpu_loop_done{0};
  Threading::Thread m_gpu_thread;
  bool m_use_gpu_thread = false;
  std::mutex m_sync_mutex;
  std::condition_variable m_wake_gpu_thread_cv;
  std::unique_ptr<u8[]> m_command_fifo_data;

  alignas(64) std::atomic<u32> m_command_fifo_read_ptr{0};
  alignas(64) std::atomic<u32> m_command_fifo_write_ptr{0};
  // The writer's own: the end of the records pushed, the write position it last published, and the
  // read position it last loaded.
  u32 m_write_ptr = 0;
  u32 m_published_write_ptr = 0;
  u32 m_seen_read_ptr = 0;
  // Keeps the write position's cache line to itself.
  [[maybe_unused]] u8 m_padding[64 - sizeof(std::atomic<u32>) - 3 * sizeof(u32)] = {};
};
