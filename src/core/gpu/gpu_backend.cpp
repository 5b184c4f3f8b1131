/*
 * Queues VRAM and drawing commands as variable-sized records in a byte ring and has them run by a
 * GPU thread, or runs each record at once on the calling thread when no thread is in use. A
 * producer gets room from AllocateCommand, fills the record in place and hands it to PushCommand;
 * RunGPULoop reads the records in order and RunCommand dispatches them to the drawing methods. The
 * producer moves only the write position and the GPU thread only the read position, and equal
 * positions mean an empty ring. Sync is the point at which everything pushed earlier is known to
 * have run.
 */
#include "core/gpu/gpu_backend.h"
#include "core/settings.h"

#include "common/assert.h"
#include "common/log.h"
#include "common/timer.h"

#include <algorithm>
#include <cstring>

LOG_CHANNEL(GPUBackend);

namespace {

// One million nanoseconds is 1 ms: RunGPULoop polls an empty ring for this long after its last
// batch before it blocks.
constexpr double SPIN_BEFORE_SLEEP_NS = 1000000.0;

} // namespace

GPUBackend::GPUBackend() : m_command_fifo_data(new u8[COMMAND_QUEUE_SIZE])
{
}

GPUBackend::~GPUBackend() = default;

// Samples the interlace state and active line while the record is being built, so a command that
// runs later on the GPU thread still uses the values from the time it was issued.
GPUBackendCommandParameters MakeGPUBackendParameters(const GPU& gpu, bool set_mask, bool check_mask)
{
  return GPUBackendCommandParameters::Make(gpu.IsInterlacedRenderingEnabled(), gpu.GetCRTCState().active_line_lsb,
                                           set_mask, check_mask);
}

// Tests a triangle, or a quad as triangles 0-1-2 and 1-2-3, and returns whether at least one can
// be drawn. The cost of each kept triangle is added to *ticks, which is 0 when nothing is kept. It
// may rewrite the vertices in cmd, so call it before the record is pushed.
bool CullBackendPolygon(const GPU& gpu, GPUBackendDrawPolygonCommand* cmd, s32* ticks)
{
  using Vertex = GPUBackendDrawPolygonCommand::Vertex;
  enum class Test
  {
    Pass,
    TooLarge,
    Outside
  };
  const auto test = [&gpu](const Vertex& a, const Vertex& b, const Vertex& c) {
    // The maxima are exclusive, hence the + 1. Vertices at x = 0 and x = 1023 give a width of 1024
    // and pass the size check; 0 and 1024 give 1025 and are too large.
    const s32 min_x = std::min({a.x, b.x, c.x}), max_x = std::max({a.x, b.x, c.x}) + 1;
    const s32 min_y = std::min({a.y, b.y, c.y}), max_y = std::max({a.y, b.y, c.y}) + 1;
    if (max_x - min_x > 1024 || max_y - min_y > 512)
      return Test::TooLarge;
    s32 w, h;
    return gpu.ClipDrawBox(min_x, min_y, max_x, max_y, &w, &h) ? Test::Pass : Test::Outside;
  };

  const GPURenderCommand rc{cmd->rc};
  const u32 count = cmd->num_vertices;
  Vertex* v = cmd->vertices;
  Test first = test(v[0], v[1], v[2]);
  // Only a polygon whose first triangle is outside gets the wrap; one that is too large keeps its
  // coordinates.
  if (first == Test::Outside)
  {
    Vertex wrapped[4];
    for (u32 i = 0; i < count; i++)
    {
      // The whole vertex is copied first so that its other fields survive the copy back.
      wrapped[i] = v[i];
      // Keeps the low 11 bits as a signed value, -1024 to 1023: 1100 becomes -948, and -1500
      // becomes 548.
      wrapped[i].x = SignExtend11(static_cast<u32>(v[i].x) & 0x7FF);
      wrapped[i].y = SignExtend11(static_cast<u32>(v[i].y) & 0x7FF);
    }
    if (test(wrapped[0], wrapped[1], wrapped[2]) == Test::Pass)
    {
      // All vertices are replaced together, so the second triangle of a quad is tested and costed
      // in the same coordinates as the first.
      std::copy_n(wrapped, count, v);
      first = Test::Pass;
    }
  }

  // Costs use the coordinates the record holds (wrapped when the wrap made the polygon visible).
  bool kept = false;
  *ticks = 0;
  if (first == Test::Pass)
  {
    *ticks += gpu.TriangleDrawCost(v[0].x, v[0].y, v[1].x, v[1].y, v[2].x, v[2].y, rc);
    kept = true;
  }
  // The second triangle is judged on its own: a quad survives if just this half is visible.
  if (count == 4 && test(v[1], v[2], v[3]) == Test::Pass)
  {
    *ticks += gpu.TriangleDrawCost(v[1].x, v[1].y, v[2].x, v[2].y, v[3].x, v[3].y, rc);
    kept = true;
  }
  return kept;
}

void GPUBackend::PushFillVRAM(u32 x, u32 y, u32 width, u32 height, u32 color, GPUBackendCommandParameters params)
{
  auto* cmd = static_cast<GPUBackendFillVRAMCommand*>(
    AllocateCommand(GPUBackendCommandType::FillVRAM, sizeof(GPUBackendFillVRAMCommand)));
  cmd->params = params;
  cmd->x = static_cast<u16>(x);
  cmd->y = static_cast<u16>(y);
  cmd->width = static_cast<u16>(width);
  cmd->height = static_cast<u16>(height);
  cmd->color = color;
  PushCommand(cmd);
}

// Copies the pixels into the record behind its header, so the caller's buffer may be reused as
// soon as this returns. A 64 by 32 update carries 4096 bytes of pixels, and the whole record must
// fit MAX_COMMAND_SIZE.
void GPUBackend::PushUpdateVRAM(u32 x, u32 y, u32 width, u32 height, const void* data,
                                GPUBackendCommandParameters params)
{
  auto* cmd = static_cast<GPUBackendUpdateVRAMCommand*>(
    AllocateCommand(GPUBackendCommandType::UpdateVRAM, GPUBackendUpdateVRAMCommand::SizeFor(width, height)));
  cmd->params = params;
  cmd->x = static_cast<u16>(x);
  cmd->y = static_cast<u16>(y);
  cmd->width = static_cast<u16>(width);
  cmd->height = static_cast<u16>(height);
  std::memcpy(cmd->Pixels(), data, static_cast<size_t>(width) * height * sizeof(u16));
  PushCommand(cmd);
}

void GPUBackend::PushCopyVRAM(u32 src_x, u32 src_y, u32 dst_x, u32 dst_y, u32 width, u32 height,
                              GPUBackendCommandParameters params)
{
  auto* cmd = static_cast<GPUBackendCopyVRAMCommand*>(
    AllocateCommand(GPUBackendCommandType::CopyVRAM, sizeof(GPUBackendCopyVRAMCommand)));
  cmd->params = params;
  cmd->src_x = static_cast<u16>(src_x);
  cmd->src_y = static_cast<u16>(src_y);
  cmd->dst_x = static_cast<u16>(dst_x);
  cmd->dst_y = static_cast<u16>(dst_y);
  cmd->width = static_cast<u16>(width);
  cmd->height = static_cast<u16>(height);
  PushCommand(cmd);
}

void GPUBackend::PushUpdateCLUT(u16 reg, bool clut_is_8bit, GPUBackendCommandParameters params)
{
  auto* cmd = static_cast<GPUBackendUpdateCLUTCommand*>(
    AllocateCommand(GPUBackendCommandType::UpdateCLUT, sizeof(GPUBackendUpdateCLUTCommand)));
  cmd->params = params;
  cmd->reg = reg;
  cmd->clut_is_8bit = clut_is_8bit;
  PushCommand(cmd);
}

void GPUBackend::PushSetDrawingArea(const GPUDrawingArea& area, const GPUClampedDrawingArea& clamped_area,
                                    GPUBackendCommandParameters params)
{
  auto* cmd = static_cast<GPUBackendSetDrawingAreaCommand*>(
    AllocateCommand(GPUBackendCommandType::SetDrawingArea, sizeof(GPUBackendSetDrawingAreaCommand)));
  cmd->params = params;
  cmd->area = area;
  cmd->clamped_area = clamped_area;
  PushCommand(cmd);
}

bool GPUBackend::Initialize(bool force_thread)
{
  if (force_thread || g_settings.gpu_use_thread)
    StartGPUThread();
  return true;
}

void GPUBackend::UpdateSettings()
{
  // Everything queued must have run before the choice of thread changes.
  Sync(true);
  if (m_use_gpu_thread == g_settings.gpu_use_thread)
    return;
  if (g_settings.gpu_use_thread)
    StartGPUThread();
  else
    StopGPUThread();
}

void GPUBackend::Reset()
{
  // SetDrawingArea is called directly on this thread below, so the GPU thread must first have
  // finished all queued commands.
  Sync(true);
  SetDrawingArea(GPUDrawingArea{}, GPUClampedDrawingArea{});
}

void GPUBackend::Shutdown()
{
  StopGPUThread();
}

// Bytes between the two positions, allowing for a wrapped writer: in a ring of 1000 bytes, read
// 900 and write 100 give 1000 - 900 + 100 = 200. The count includes the wrap record's bytes.
u32 GPUBackend::GetPendingCommandSize() const
{
  const u32 read_ptr = m_command_fifo_read_ptr.load(std::memory_order_seq_cst);
  const u32 write_ptr = m_command_fifo_write_ptr.load(std::memory_order_seq_cst);
  return (write_ptr >= read_ptr) ? (write_ptr - read_ptr) : (COMMAND_QUEUE_SIZE - read_ptr + write_ptr);
}

// Returns room for one record with size and type set, waiting if the ring is full. It does not
// advance the write position, so a second call before PushCommand would return the same bytes.
GPUBackendCommand* GPUBackend::AllocateCommand(GPUBackendCommandType type, u32 size)
{
  // Rounds up to a multiple of 4, for example 13 to 16, which keeps every record start 4-byte
  // aligned.
  size = (size + 3) & ~3u;
  AssertMsg(size <= MAX_COMMAND_SIZE, "GPU back-end record larger than the ring allows");

  // First against the reader's position as last seen: it only moves on, so the room it shows is never
  // more than there is, and the shared position (stored by the reader after every batch) is read again
  // only when that room is too small.
  {
    const u32 write_ptr = m_write_ptr;
    const u32 seen = m_seen_read_ptr;
    // With the reader at or behind the writer, the free room runs to the end of the ring, and a
    // header's worth must stay over for a later wrap record. With the writer wrapped behind the
    // reader, the room ends at the reader.
    if ((seen <= write_ptr) ? (size + sizeof(GPUBackendCommand) <= COMMAND_QUEUE_SIZE - write_ptr) :
                              (size < seen - write_ptr))
    {
      GPUBackendCommand* cmd = reinterpret_cast<GPUBackendCommand*>(&m_command_fifo_data[write_ptr]);
      cmd->size = size;
      cmd->type = type;
      return cmd;
    }
  }

  // The reader may have to free room: it must see every record pushed so far.
  PublishWritePosition();
  for (;;)
  {
    const u32 read_ptr = m_command_fifo_read_ptr.load(std::memory_order_acquire);
    m_seen_read_ptr = read_ptr;
    const u32 write_ptr = m_write_ptr;
    if (read_ptr <= write_ptr)
    {
      if (size + sizeof(GPUBackendCommand) <= COMMAND_QUEUE_SIZE - write_ptr)
      {
        GPUBackendCommand* cmd = reinterpret_cast<GPUBackendCommand*>(&m_command_fifo_data[write_ptr]);
        cmd->size = size;
        cmd->type = type;
        return cmd;
      }

      // The reader publishes its position only after a batch: while it still reads 0, the records
      // at the start of the ring may be unconsumed, and wrapping now would write over them.
      if (read_ptr == 0 && write_ptr != 0 && m_use_gpu_thread)
      {
        WakeGPUThread();
        continue;
      }

      GPUBackendCommand* wrap = reinterpret_cast<GPUBackendCommand*>(&m_command_fifo_data[write_ptr]);
      // The wrap record covers all the bytes left, so the reader's position lands exactly on the
      // end of the ring before it returns to 0.
      wrap->size = COMMAND_QUEUE_SIZE - write_ptr;
      wrap->type = GPUBackendCommandType::Wraparound;
      wrap->params = {0};
      // Both positions go to 0 together; PushCommand subtracts them as unsigned values, and a
      // stale published position would make the difference huge.
      m_write_ptr = m_published_write_ptr = 0;
      m_command_fifo_write_ptr.store(0, std::memory_order_seq_cst);
      continue;
    }

    // Strictly less: filling the gap exactly would make the positions equal, and a full ring would
    // look empty.
    if (size < read_ptr - write_ptr)
    {
      GPUBackendCommand* cmd = reinterpret_cast<GPUBackendCommand*>(&m_command_fifo_data[write_ptr]);
      cmd->size = size;
      cmd->type = type;
      return cmd;
    }

    // Full: keep the GPU thread running until it frees enough space.
    WakeGPUThread();
  }
}

void GPUBackend::PushCommand(GPUBackendCommand* cmd)
{
  // Without a thread the record runs at once and the write position stays put, so the next record
  // reuses the same bytes. A Sync has nothing to wait for here.
  if (!m_use_gpu_thread)
  {
    if (cmd->type != GPUBackendCommandType::Sync)
      RunCommand(cmd);
    return;
  }

  m_write_ptr += cmd->size;
  DebugAssert(m_write_ptr <= COMMAND_QUEUE_SIZE);
  // The write position is published once a wake's worth of records has gathered (or at a sync): each
  // store takes its cache line from a reader that polls it. Below that a sleeping thread would not be
  // woken for them either; everything that waits for the records syncs.
  if (cmd->type != GPUBackendCommandType::Sync && m_write_ptr - m_published_write_ptr < THRESHOLD_TO_WAKE_GPU)
    return;
  PublishWritePosition();
  // The sleeping flag first: a running thread needs no wake, and the read position (which it stores
  // after every batch) is then left alone.
  if (m_gpu_thread_sleeping.load(std::memory_order_seq_cst) && GetPendingCommandSize() >= THRESHOLD_TO_WAKE_GPU)
    WakeGPUThread();
}

void GPUBackend::PublishWritePosition()
{
  if (m_published_write_ptr == m_write_ptr)
    return;
  m_published_write_ptr = m_write_ptr;
  // The store makes the finished record contents visible to the reader's acquire load, and its
  // sequential ordering is what WakeGPUThread's check of the sleeping flag relies on.
  m_command_fifo_write_ptr.store(m_write_ptr, std::memory_order_seq_cst);
}

void GPUBackend::WakeGPUThread()
{
  // Sequentially consistent with the thread's own store before it re-checks the ring: either it
  // sees the new write position, or this sees it asleep. A running thread needs no lock taken.
  if (!m_gpu_thread_sleeping.load(std::memory_order_seq_cst))
    return;
  // The thread sets its flag and tests the ring under this mutex, so the notify cannot fall
  // between that test and the moment it blocks.
  std::unique_lock lock(m_sync_mutex);
  if (m_gpu_thread_sleeping.load(std::memory_order_acquire))
    m_wake_gpu_thread_cv.notify_one();
}

// Blocks until the GPU thread reaches the Sync record, by which time all earlier records have run.
// With allow_sleep the thread may sleep straight after the batch instead of polling first.
void GPUBackend::Sync(bool allow_sleep)
{
  if (!m_use_gpu_thread)
    return;

  GPUBackendSyncCommand* cmd = static_cast<GPUBackendSyncCommand*>(
    AllocateCommand(GPUBackendCommandType::Sync, sizeof(GPUBackendSyncCommand)));
  cmd->allow_sleep = allow_sleep;
  PushCommand(cmd);
  // PushCommand wakes the thread only above the threshold, and a lone Sync record may be below it;
  // without this call the acquire could wait forever.
  WakeGPUThread();
  m_sync_semaphore.acquire();
}

// Runs on the GPU thread, or on the pushing thread when there is none. FlushRender precedes the
// VRAM transfers and drawing area changes, but not CLUT updates or draws.
void GPUBackend::RunCommand(const GPUBackendCommand* cmd)
{
  switch (cmd->type)
  {
    case GPUBackendCommandType::Sync:
      // Lets the caller of Sync go on. The read position is stored only after the batch, so that
      // caller may still see the old one.
      m_sync_semaphore.release();
      break;

    case GPUBackendCommandType::FillVRAM:
    {
      const GPUBackendFillVRAMCommand* c = static_cast<const GPUBackendFillVRAMCommand*>(cmd);
      FlushRender();
      FillVRAM(c->x, c->y, c->width, c->height, c->color, c->params);
      break;
    }

    case GPUBackendCommandType::UpdateVRAM:
    {
      const GPUBackendUpdateVRAMCommand* c = static_cast<const GPUBackendUpdateVRAMCommand*>(cmd);
      FlushRender();
      UpdateVRAM(c->x, c->y, c->width, c->height, c->Pixels(), c->params);
      break;
    }

    case GPUBackendCommandType::CopyVRAM:
    {
      const GPUBackendCopyVRAMCommand* c = static_cast<const GPUBackendCopyVRAMCommand*>(cmd);
      FlushRender();
      CopyVRAM(c->src_x, c->src_y, c->dst_x, c->dst_y, c->width, c->height, c->params);
      break;
    }

    case GPUBackendCommandType::SetDrawingArea:
    {
      const GPUBackendSetDrawingAreaCommand* c = static_cast<const GPUBackendSetDrawingAreaCommand*>(cmd);
      FlushRender();
      SetDrawingArea(c->area, c->clamped_area);
      break;
    }

    case GPUBackendCommandType::UpdateCLUT:
    {
      const GPUBackendUpdateCLUTCommand* c = static_cast<const GPUBackendUpdateCLUTCommand*>(cmd);
      UpdateCLUT(c->reg, c->clut_is_8bit != 0);
      break;
    }

    case GPUBackendCommandType::DrawPolygon:
      DrawPolygon(static_cast<const GPUBackendDrawPolygonCommand*>(cmd));
      break;

    case GPUBackendCommandType::DrawRectangle:
      DrawRectangle(static_cast<const GPUBackendDrawRectangleCommand*>(cmd));
      break;

    case GPUBackendCommandType::DrawLine:
      DrawLine(static_cast<const GPUBackendDrawLineCommand*>(cmd));
      break;

    case GPUBackendCommandType::Wraparound:
    default:
      break;
  }
}

void GPUBackend::StartGPUThread()
{
  // Cleared before the thread starts, since a value left at 1 by an earlier stop would make the
  // loop exit once it found the ring empty.
  m_gpu_loop_done.store(0, std::memory_order_release);
  m_use_gpu_thread = true;
  m_gpu_thread.Start([this]() { RunGPULoop(); });
  INFO_LOG("GPU thread started.");
}

void GPUBackend::StopGPUThread()
{
  if (!m_use_gpu_thread)
    return;

  // Records below the publishing threshold must become visible before the stop flag is set, or the
  // thread could see an empty ring and leave them unrun.
  PublishWritePosition();
  m_gpu_loop_done.store(1, std::memory_order_seq_cst);
  WakeGPUThread();
  m_gpu_thread.Join();
  m_use_gpu_thread = false;
  INFO_LOG("GPU thread stopped.");
}

void GPUBackend::RunGPULoop()
{
  Timer::Value last_active = 0;
  for (;;)
  {
    u32 write_ptr = m_command_fifo_write_ptr.load(std::memory_order_acquire);
    // Relaxed is enough because this thread is the only one that stores the read position.
    u32 read_ptr = m_command_fifo_read_ptr.load(std::memory_order_relaxed);
    if (read_ptr == write_ptr)
    {
      if (Timer::ConvertValueToNanoseconds(Timer::GetCurrentValue() - last_active) < SPIN_BEFORE_SLEEP_NS)
        continue;

      std::unique_lock lock(m_sync_mutex);
      m_gpu_thread_sleeping.store(1, std::memory_order_seq_cst);
      // The condition is tested before blocking, so records published just before the sleeping
      // flag was set are not missed.
      m_wake_gpu_thread_cv.wait(lock, [this]() {
        return m_gpu_loop_done.load(std::memory_order_seq_cst) || GetPendingCommandSize() != 0;
      });
      m_gpu_thread_sleeping.store(0, std::memory_order_release);
      // Records pushed before the stop still run: the thread leaves only with the ring empty.
      if (m_gpu_loop_done.load(std::memory_order_acquire) && GetPendingCommandSize() == 0)
        return;
      continue;
    }

    // The writer has wrapped, so read up to the end of the ring; the wrap record there leads back
    // to the start.
    if (write_ptr < read_ptr)
      write_ptr = COMMAND_QUEUE_SIZE;

    bool allow_sleep = false;
    while (read_ptr < write_ptr)
    {
      const GPUBackendCommand* cmd = reinterpret_cast<const GPUBackendCommand*>(&m_command_fifo_data[read_ptr]);
      read_ptr += cmd->size;
      if (cmd->type == GPUBackendCommandType::Wraparound)
      {
        read_ptr = 0;
        // The end used so far was that of the upper part, so the writer's current position is
        // loaded as the new limit.
        write_ptr = m_command_fifo_write_ptr.load(std::memory_order_acquire);
        continue;
      }
      if (cmd->type == GPUBackendCommandType::Sync)
        allow_sleep = static_cast<const GPUBackendSyncCommand*>(cmd)->allow_sleep != 0;
      RunCommand(cmd);
    }

    // Zero makes the time since the last activity exceed the spin limit, so an empty ring leads
    // directly to sleep.
    last_active = allow_sleep ? 0 : Timer::GetCurrentValue();
    // Frees the whole batch at once. The release order ensures the records have been fully read
    // before the producer, seeing this position, writes over them.
    m_command_fifo_read_ptr.store(read_ptr, std::memory_order_release);
  }
}
