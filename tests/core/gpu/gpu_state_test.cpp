/*
 * Saves the GPU's state in the middle of a VRAM upload, loads it back and checks that the upload
 * resumes where it stopped, that older layouts still load and that damaged data is refused. The
 * tests work on the global g_gpu, so a new one is created before a good state is loaded, which
 * shows that the values come from the data. Save and Load need the same version, because the
 * layout depends on it.
 */
#include "gpu_fixture.h"

#include "common/error.h"
#include "common/state_wrapper.h"

#include <cstring>

namespace {

constexpr u32 STATE_VERSION = 73;
// Byte offsets of the current layout (versions 64 and up).
constexpr size_t TEXTURE_WINDOW_END = 12;
// These offsets fit a STATE_VERSION save; a change to the fields written ahead of them moves them,
// and the damage cases would then alter other fields.
constexpr size_t BLITTER_STATE = 119;
constexpr size_t TRANSFER_WIDTH = 653;
constexpr size_t FIFO_COUNT = 661;

class GPUStateTest : public GPUTest
{
protected:
  static std::vector<u8> Save(u32 version = STATE_VERSION)
  {
    std::vector<u8> data(4 * 1024 * 1024);
    StateWrapper sw(data.data(), data.size(), StateWrapper::Mode::Write, version);
    EXPECT_TRUE(g_gpu->DoState(sw, nullptr, false));
    data.resize(sw.GetPosition());
    return data;
  }

  static bool Load(std::vector<u8> data, u32 version = STATE_VERSION, Error* error = nullptr)
  {
    StateWrapper sw(data.data(), data.size(), StateWrapper::Mode::Read, version);
    return g_gpu->DoState(sw, nullptr, false, error);
  }

  // A machine mid-way through a VRAM write, with queued words and a loaded CLUT.
  void BuildBusyState()
  {
    VRAM(100, 100) = 0x1234;
    GP0({0xE1000123, 0xE3000401, 0xE5000000 | 0x7FF, 0xE2012345});
    GP0({0x24000000, 0, 0x12340000, 0, 0x00800000, 0, 0});
    Drain();
    // 4 x 4 pixels take eight words and two are sent, so the write stays open with six to come.
    GP0({0xA0000000, 0, (4u << 16) | 4, 0x11111111, 0x22222222});
    RunCycles(1000);
  }
};

TEST_F(GPUStateTest, RoundTripIsByteIdentical)
{
  BuildBusyState();
  ASSERT_EQ(g_gpu->GetBlitterState(), GPUBlitterState::WritingVRAM);
  const std::vector<u8> first = Save();
  CreateGPU(false);
  ASSERT_TRUE(Load(first));
  EXPECT_EQ(g_gpu->GetCLUTRegister(), 0x1234);
  EXPECT_EQ(VRAM(100, 100), 0x1234);
  EXPECT_EQ(Save(), first);
  GP0({0x33333333, 0x44444444, 0x55555555, 0x66666666, 0x77777777, 0x88888888});
  EXPECT_EQ(g_gpu->GetBlitterState(), GPUBlitterState::Idle) << "the loaded transfer completes";
  EXPECT_EQ(VRAM(3, 3), 0x8888);
}

TEST_F(GPUStateTest, OlderLayoutsLoad)
{
  BuildBusyState();
  const std::vector<u8> v63 = Save(63);
  std::vector<u8> v61 = Save(61);
  // Save(61) leaves out 16 bytes that the loader expects here, so they are put in by hand; if they
  // were taken for state, 0xAA would show up in the values checked below.
  v61.insert(v61.begin() + TEXTURE_WINDOW_END, 16, u8(0xAA));
  for (const auto& [version, data] : {std::pair{63u, v63}, std::pair{61u, v61}})
  {
    CreateGPU(false);
    ASSERT_TRUE(Load(data, version)) << version;
    EXPECT_EQ(g_gpu->GetCLUTRegister(), -1) << version;
    EXPECT_EQ(g_gpu->GetDrawMode(), 0x80) << version; // the textured triangle set the page
    EXPECT_EQ(g_gpu->GetTextureWindowValue(), 0x12345u) << version;
    EXPECT_EQ(g_gpu->GetDrawingOffsetX(), -1) << version;
    EXPECT_EQ(VRAM(100, 100), 0x1234) << version;
  }
}

TEST_F(GPUStateTest, DamagedStatesAreRefused)
{
  BuildBusyState();
  const std::vector<u8> good = Save();
  struct Case
  {
    const char* what;
    size_t offset;
    u32 value;
    size_t bytes;
  };
  static constexpr Case cases[] = {
    {"FIFO count", FIFO_COUNT, 4097, 4},
    {"blitter state", BLITTER_STATE, 4, 1},
    {"transfer size", TRANSFER_WIDTH, 1000, 2},
  };
  for (const Case& c : cases)
  {
    std::vector<u8> bad = good;
    // Copies the low bytes of value, which relies on a little-endian host.
    std::memcpy(bad.data() + c.offset, &c.value, c.bytes);
    Error error;
    EXPECT_FALSE(Load(bad, STATE_VERSION, &error)) << c.what;
    EXPECT_FALSE(error.GetDescription().empty()) << c.what;
    // The first case finds the GPU still busy with its upload, so Idle here proves that a refused
    // load resets it.
    EXPECT_EQ(g_gpu->GetBlitterState(), GPUBlitterState::Idle) << c.what;
    EXPECT_EQ(g_gpu->GetFIFOCount(), 0u) << c.what;
    EXPECT_EQ(GPUSTAT(), 0x14802000u) << c.what << ": left reset";
  }

  // The data ends just before the FIFO count.
  std::vector<u8> truncated(good.begin(), good.begin() + FIFO_COUNT);
  EXPECT_FALSE(Load(truncated));
}

} // namespace
