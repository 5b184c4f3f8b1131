/*
 * Pushes numbered commands through the GPU command ring and lets a recording backend check, as
 * they are executed, that they arrive in order and intact. The sequence number travels in a
 * record's x and y, and colour or pixels are computed from it, so the consumer can verify a record
 * without sharing data with the producer. The tests cover threaded and inline running, wrapping at
 * the ring's end, waking a sleeping thread, stopping and changing mode. Results are read after a
 * sync or stop, or through the atomic counter.
 */
#include "core/gpu/gpu_backend.h"
#include "core/settings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <vector>

namespace {

// Checks the records the ring delivers for order and content, on the consuming thread.
class RecordingBackend final : public GPUBackend
{
public:
  // The thread calls this class's overrides, so it has to stop before the derived part and its
  // members are destroyed.
  ~RecordingBackend() override { StopGPUThread(); }

  void FillVRAM(u32 x, u32 y, u32, u32, u32 color, GPUBackendCommandParameters) override
  {
    ops.push_back(Op::Fill);
    Check(Sequence(x, y), color == Checksum(Sequence(x, y)));
  }
  void UpdateVRAM(u32 x, u32 y, u32 width, u32 height, const void* data, GPUBackendCommandParameters) override
  {
    ops.push_back(Op::Update);
    const u32 sequence = Sequence(x, y);
    const u16* pixels = static_cast<const u16*>(data);
    bool ok = true;
    // Pixels must be packed without row padding, and one wrong pixel makes the whole record an
    // error.
    for (u32 i = 0; i < width * height; i++)
      ok &= pixels[i] == Pixel(sequence, i);
    Check(sequence, ok);
  }
  void CopyVRAM(u32, u32, u32, u32, u32, u32, GPUBackendCommandParameters) override { ops.push_back(Op::Copy); }
  void DrawPolygon(const GPUBackendDrawPolygonCommand*) override { ops.push_back(Op::Draw); }
  void DrawRectangle(const GPUBackendDrawRectangleCommand*) override { ops.push_back(Op::Draw); }
  void DrawLine(const GPUBackendDrawLineCommand*) override { ops.push_back(Op::Draw); }
  void FlushRender() override { ops.push_back(Op::Flush); }
  void SetDrawingArea(const GPUDrawingArea&, const GPUClampedDrawingArea&) override { ops.push_back(Op::Area); }
  void UpdateCLUT(u16, bool) override { ops.push_back(Op::CLUT); }

  static u32 Checksum(u32 sequence) { return sequence * 2654435761u; }
  static u16 Pixel(u32 sequence, u32 i) { return static_cast<u16>(sequence * 7 + i); }
  // Inverse of SetSequence: x holds the low 16 bits and y the next 14, so 0x12345 travels as x =
  // 0x2345, y = 1.
  static u32 Sequence(u32 x, u32 y) { return x | (y << 16); }

  enum class Op : u8
  {
    Fill,
    Update,
    Copy,
    Draw,
    Flush,
    Area,
    CLUT,
  };
  // Plain members written by whichever thread executes the commands; with a thread running, read
  // them only after a sync or stop.
  std::vector<Op> ops;
  u32 next_sequence = 0;
  u32 errors = 0;
  std::atomic<u32> executed{0};

private:
  // The expected number advances even on a mismatch, so one lost record makes the later ones count
  // as errors too. Only fills and updates are numbered; other commands leave the counters alone.
  void Check(u32 sequence, bool content_ok)
  {
    if (sequence != (next_sequence++ & 0x3FFFFFFF) || !content_ok)
      errors++;
    // Counted last, with release order, so a reader that sees the new count also sees the results
    // of the check.
    executed.fetch_add(1, std::memory_order_release);
  }
};

void SetSequence(u16* x, u16* y, u32 sequence)
{
  *x = static_cast<u16>(sequence & 0xFFFF);
  *y = static_cast<u16>((sequence >> 16) & 0x3FFF);
}

void PushFill(GPUBackend& backend, u32 sequence)
{
  auto* cmd = static_cast<GPUBackendFillVRAMCommand*>(
    backend.AllocateCommand(GPUBackendCommandType::FillVRAM, sizeof(GPUBackendFillVRAMCommand)));
  SetSequence(&cmd->x, &cmd->y, sequence);
  cmd->width = cmd->height = 1;
  cmd->color = RecordingBackend::Checksum(sequence);
  backend.PushCommand(cmd);
}

// The record carries its pixels behind the header, so its size depends on the width, which must
// fit in 16 bits.
void PushUpdate(GPUBackend& backend, u32 sequence, u32 width)
{
  auto* cmd = static_cast<GPUBackendUpdateVRAMCommand*>(
    backend.AllocateCommand(GPUBackendCommandType::UpdateVRAM, GPUBackendUpdateVRAMCommand::SizeFor(width, 1)));
  SetSequence(&cmd->x, &cmd->y, sequence);
  cmd->width = static_cast<u16>(width);
  cmd->height = 1;
  for (u32 i = 0; i < width; i++)
    cmd->Pixels()[i] = RecordingBackend::Pixel(sequence, i);
  backend.PushCommand(cmd);
}

// Random-size records through a threaded ring: every one arrives once, in order, intact.
void StreamRecords(u32 count, u32 seed)
{
  // Sizes below 300 become fills, 300 to 598 become uploads of 1 to 299 pixels, and about one in
  // 600 is a large upload of at most 64999 pixels.
  RecordingBackend backend;
  ASSERT_TRUE(backend.Initialize(true));
  std::mt19937 rng(seed);
  std::uniform_int_distribution<u32> size_dist(1, 600);
  for (u32 i = 0; i < count; i++)
  {
    const u32 size = size_dist(rng);
    if (size < 300)
      PushFill(backend, i);
    else if (size < 599)
      PushUpdate(backend, i, size - 299);
    else
      PushUpdate(backend, i, 60000 + (rng() % 5000)); // large uploads force frequent wraps
    if ((rng() & 0xFFFF) == 0)
      backend.Sync((rng() & 1) != 0);
  }
  // Waits for the records still queued; errors is not atomic and may be read only after this.
  backend.Sync(true);
  EXPECT_EQ(backend.executed.load(), count);
  EXPECT_EQ(backend.errors, 0u);
  backend.StopGPUThread();
}

TEST(GPURing, ThreadedRecordsArriveInOrderAndIntact)
{
  StreamRecords(GPU_RING_RECORD_COUNT, 1234);
}

TEST(GPURing, InlineModeRunsAtPushAndSyncReturnsAtOnce)
{
  RecordingBackend backend;
  g_settings.gpu_use_thread = false;
  ASSERT_TRUE(backend.Initialize(false));
  EXPECT_FALSE(backend.IsUsingThread());
  PushFill(backend, 0);
  EXPECT_EQ(backend.executed.load(), 1u);
  const u32 write = backend.GetWritePosition();
  backend.Sync(true);
  EXPECT_EQ(backend.GetWritePosition(), write) << "an inline Sync pushes nothing";
  // The fill has run without a sync, and a flush comes before it although nothing was drawn.
  EXPECT_EQ(backend.ops, (std::vector<RecordingBackend::Op>{RecordingBackend::Op::Flush, RecordingBackend::Op::Fill}));
}

TEST(GPURing, VRAMRecordsAreFlushedFirstButCLUTAndDrawsAreNot)
{
  RecordingBackend backend;
  using Op = RecordingBackend::Op;
  const GPUBackendCommandType types[] = {GPUBackendCommandType::CopyVRAM, GPUBackendCommandType::SetDrawingArea,
                                         GPUBackendCommandType::UpdateCLUT, GPUBackendCommandType::DrawRectangle};
  for (GPUBackendCommandType type : types)
    backend.PushCommand(backend.AllocateCommand(type, sizeof(GPUBackendSetDrawingAreaCommand)));
  // The copy and the drawing area change are each preceded by a flush; the CLUT load and the
  // rectangle run without one.
  EXPECT_EQ(backend.ops, (std::vector<Op>{Op::Flush, Op::Copy, Op::Flush, Op::Area, Op::CLUT, Op::Draw}));
}

TEST(GPURing, SizesRoundUpAndAbandonedRecordsAreReused)
{
  RecordingBackend backend;
  ASSERT_TRUE(backend.Initialize(true));
  GPUBackendCommand* first = backend.AllocateCommand(GPUBackendCommandType::CopyVRAM, 13);
  // Sizes round up to a multiple of 4, so 13 becomes 16.
  EXPECT_EQ(first->size, 16u);
  GPUBackendCommand* second = backend.AllocateCommand(GPUBackendCommandType::FillVRAM, sizeof(GPUBackendFillVRAMCommand));
  // Allocation alone does not move the write position; a record becomes visible to the thread only
  // when it is pushed.
  EXPECT_EQ(first, second) << "the unpushed record's space is handed out again";
  backend.StopGPUThread();
  EXPECT_TRUE(backend.ops.empty());
}

TEST(GPURing, WrapLeavesAWraparoundRecordCoveringTheRest)
{
  RecordingBackend backend;
  ASSERT_TRUE(backend.Initialize(true));
  // Fill the ring to just short of its end in big uploads, then one more that cannot fit.
  const u32 width = 65000;
  const u32 record = GPUBackendUpdateVRAMCommand::SizeFor(width, 1);
  u32 sequence = 0;
  // Stops when another record plus 8 bytes no longer fits before the end, so the next push must
  // wrap.
  while (backend.GetWritePosition() + record + 8 <= GPUBackend::COMMAND_QUEUE_SIZE)
    PushUpdate(backend, sequence++, width);
  const u32 before_wrap = backend.GetWritePosition();
  PushUpdate(backend, sequence++, width);
  EXPECT_EQ(backend.GetWritePosition(), record) << "the record after the wrap starts at 0";
  EXPECT_GT(before_wrap, 0u);
  backend.Sync(true);
  // Every upload is counted once and in order, so the filler at the end was skipped rather than
  // executed.
  EXPECT_EQ(backend.executed.load(), sequence);
  EXPECT_EQ(backend.errors, 0u);
}

TEST(GPURing, StopAfterPushRunsEveryPushedRecord)
{
  for (u32 round = 0; round < 20; round++)
  {
    RecordingBackend backend;
    ASSERT_TRUE(backend.Initialize(true));
    for (u32 i = 0; i < 10 + round; i++)
      PushFill(backend, i);
    // Stops straight after the last push, with no sync, so the thread must empty the ring before
    // it exits.
    backend.StopGPUThread();
    EXPECT_EQ(backend.executed.load(), 10 + round);
    EXPECT_FALSE(backend.IsUsingThread());
    backend.StopGPUThread(); // a stop without a thread does nothing
  }
}

TEST(GPURing, SmallPushesLeaveASleepingThreadAsleep)
{
  RecordingBackend backend;
  ASSERT_TRUE(backend.Initialize(true));
  backend.Sync(true); // the thread sleeps at once after an allow-sleep sync
  // Gives the thread time to fall asleep; if it were still polling, it would run the small pushes
  // below.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // 12 records of 20 bytes stay below the threshold; the 13th brings 260 bytes and wakes it.
  static_assert(sizeof(GPUBackendFillVRAMCommand) == 20);
  for (u32 i = 0; i < 12; i++)
    PushFill(backend, i);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(backend.executed.load(), 0u) << "240 pending bytes do not wake it";
  PushFill(backend, 12);
  // Polls for about five seconds at most, without a Sync, which could wake the thread itself and
  // hide a missed wake-up.
  for (int i = 0; i < 5000 && backend.executed.load() < 13; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(backend.executed.load(), 13u) << "260 pending bytes do";
}

TEST(GPURing, UpdateSettingsWithTheSameModeOnlySyncs)
{
  RecordingBackend backend;
  g_settings.gpu_use_thread = true;
  ASSERT_TRUE(backend.Initialize(false));
  PushFill(backend, 0);
  backend.UpdateSettings();
  EXPECT_TRUE(backend.IsUsingThread());
  // Read with no Sync in between, so UpdateSettings has waited for the fill while keeping the
  // thread.
  EXPECT_EQ(backend.executed.load(), 1u);
  g_settings.gpu_use_thread = false;
  // The setting has changed but the thread still runs; this record goes through it and must be
  // executed before the switch to inline mode.
  PushFill(backend, 1);
  backend.UpdateSettings();
  EXPECT_FALSE(backend.IsUsingThread());
  EXPECT_EQ(backend.executed.load(), 2u);
}

} // namespace
