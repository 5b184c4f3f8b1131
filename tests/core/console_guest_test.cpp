// Guest programs whose results were recorded on real consoles. Each prints its words through the
// TTY port; the tables hold what the console shows.

#include "support/cpu_harness.h"
#include "support/log_recorder.h"
#include "support/test_gpu.h"
#include "support/test_paths.h"

#include "core/dma.h"
#include "core/gpu/gpu_sw.h"
#include "core/interrupt_controller.h"
#include "core/mdec.h"
#include "core/settings.h"
#include "core/system_hooks.h"
#include "core/timers.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

class ConsoleGuestTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    m_saved_hooks = SystemHooks::g_installed;
    SystemHooks::g_installed = {};
    SystemHooks::g_installed.frame_done = [] {};
    g_gpu_layout = {};
    InterruptController::Reset();
    DMA::Reset();
    Timers::Reset();
    MDEC::Reset();
    g_gpu = std::make_unique<TestSupport::TestGPU>();
    ASSERT_TRUE(g_gpu->Initialize(nullptr));
    g_gpu->Reset(true);
  }

  void TearDown() override
  {
    g_gpu.reset();
    Timers::Shutdown();
    MDEC::Reset();
    DMA::Reset();
    SystemHooks::g_installed = m_saved_hooks;
  }

  // The words the program printed, one a line.
  std::vector<u32> Run(const char* name)
  {
    TestSupport::LogRecorder log;
    if (!m_harness.LoadProgram(name))
      return {};
    m_harness.RunUntilHalt(20'000'000);
    EXPECT_TRUE(m_harness.Halted()) << name << " did not reach its halt loop";

    std::vector<u32> words;
    static constexpr std::string_view PREFIX = "\033[1;34m";
    for (const TestSupport::LogRecorder::Entry& entry : log.Entries())
    {
      if (entry.channel == "TTY" && entry.message.starts_with(PREFIX))
        words.push_back(static_cast<u32>(std::stoul(entry.message.substr(PREFIX.size(), 8), nullptr, 16)));
    }
    return words;
  }

  TestSupport::CPUHarness m_harness;
  SystemHooks::Hooks m_saved_hooks;
};

constexpr u32 GPUSTAT_DMA_REQUEST = 1u << 25;
constexpr u32 GPUSTAT_READY_FOR_DMA = 1u << 28;

TEST_F(ConsoleGuestTest, GPUStatusDuringABlockDMAInEachDirection)
{
  const std::vector<u32> r = Run("console_gpu_dma");
  ASSERT_EQ(r.size(), 2u);
  // Direction 1: bit 25 is "FIFO not full", while the GPU is not ready for a DMA block.
  EXPECT_EQ(r[0] & (GPUSTAT_DMA_REQUEST | GPUSTAT_READY_FOR_DMA), GPUSTAT_DMA_REQUEST) << std::hex << r[0];
  // Direction 2: bit 25 follows bit 28.
  EXPECT_EQ((r[1] & GPUSTAT_DMA_REQUEST) != 0, (r[1] & GPUSTAT_READY_FOR_DMA) != 0) << std::hex << r[1];
}

TEST_F(ConsoleGuestTest, CounterWithResetAtTargetShowsTheTarget)
{
  const std::vector<u32> r = Run("console_timer_target");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0], 0x7FFu) << "target 10 shows the eleven values 0-10";
}

TEST_F(ConsoleGuestTest, Counter2StopsInSyncModes0And3)
{
  const std::vector<u32> r = Run("console_timer2_sync");
  ASSERT_EQ(r.size(), 4u);
  static constexpr u32 moves[] = {0, 1, 1, 0}; // sync modes 0-3
  for (u32 mode = 0; mode < 4; mode++)
    EXPECT_EQ(r[mode], moves[mode]) << "sync mode " << mode;
}

// A line is 3413 GPU ticks, about 2153 CPU cycles (NTSC); an hblank a few hundred cycles.
TEST_F(ConsoleGuestTest, DisplayClockCountersCatchUpAtTheModeWrite)
{
  struct Range
  {
    u32 min, max;
    const char* what;
  };
  static constexpr u32 LINE_CYCLES = 2160;
  static constexpr Range expected[] = {
    {0, 1, "counter 1, hblank clock, read at once: at most one hblank has begun"},
    {1, 4, "counter 1, hblank clock, about three lines later"},
    {0, 7, "counter 0, dot clock, read at once"},
    {1, 425, "counter 0, dot clock, after less than a line"},
    {0, 7, "sync 0 (pause in hblank): first read"},
    {10000, 0xFFFF, "sync 0: largest"},
    {1000, 0xFFFF, "sync 0: trails counter 2 by the hblanks it paused"},
    {0, 7, "sync 1 (reset at hblank): first read"},
    {1000, LINE_CYCLES, "sync 1: largest, at most a line"},
    {10000, 0xFFFF, "sync 1: trails counter 2"},
    {0, 0, "sync 2 (reset at hblank, counting only in it): first read"},
    {1, LINE_CYCLES / 3, "sync 2: largest, at most an hblank"},
    {10000, 0xFFFF, "sync 2: trails counter 2"},
    {0, 0, "sync 3 (free run from the first hblank): first read"},
    {10000, 0xFFFF, "sync 3: largest"},
    {1, LINE_CYCLES, "sync 3: trails counter 2 by the wait for the first hblank"},
  };
  const std::vector<u32> r = Run("console_timer_crtc");
  ASSERT_EQ(r.size(), std::size(expected));
  for (size_t i = 0; i < r.size(); i++)
  {
    EXPECT_GE(r[i], expected[i].min) << i << ": " << expected[i].what;
    EXPECT_LE(r[i], expected[i].max) << i << ": " << expected[i].what;
  }
}

// The console's MDEC recordings (tests/data/ps1-hw/mdec) as the programs' parameters.
class ConsoleMDECTest : public ConsoleGuestTest
{
protected:
  static constexpr u32 MDEC_PARAMS = 0x20000;

  // Up to `max_words` words of the file at `address`; the number of words loaded.
  u32 LoadMDECRecording(const char* name, u32 address, u32 max_words)
  {
    std::ifstream file(TestSupport::TestDataPath(std::string("ps1-hw/mdec/") + name), std::ios::binary);
    EXPECT_TRUE(file.is_open()) << "missing test data file " << name;
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), {});
    u32 words = 0;
    for (; words < max_words && (words + 1) * 4 <= bytes.size(); words++)
    {
      u32 word;
      std::memcpy(&word, bytes.data() + words * 4, 4);
      m_harness.WriteRAMWord(address + words * 4, word);
    }
    return words;
  }
};

// The console's statuses from its step-by-step recording (tests/data/ps1-hw/mdec).
TEST_F(ConsoleMDECTest, StatusWhileADecodeIsFedWordByWord)
{
  ASSERT_EQ(LoadMDECRecording("quant.bin", MDEC_PARAMS, 32), 32u);
  ASSERT_EQ(LoadMDECRecording("idct.bin", MDEC_PARAMS + 0x80, 32), 32u);
  const u32 words = LoadMDECRecording("step-by-step-log-symbols.mdec", MDEC_PARAMS + 0x104, 256);
  ASSERT_EQ(words, 256u);
  m_harness.WriteRAMWord(MDEC_PARAMS + 0x100, words);

  const std::vector<u32> r = Run("console_mdec_fifo");
  ASSERT_EQ(r.size(), 98u) << "statuses before 96 words and after, then the final one";
  std::optional<size_t> first_output;
  for (size_t i = 0; i < 97; i++)
  {
    if (!first_output && !(r[i] & 0x80000000))
      first_output = i;
    if (!first_output)
      EXPECT_EQ(r[i], 0xB6040000u | (0xFF - static_cast<u32>(i))) << "status " << i << ": Cr, data in requested";
    EXPECT_EQ((r[i] & 0x40000000) != 0, i == 96) << "the input FIFO reports full after 96 words, status " << i;
  }
  EXPECT_EQ(first_output, std::optional<size_t>(33)) << "the console's first output comes at 32";
  EXPECT_EQ(r[96], 0x6E01009Fu);
  EXPECT_EQ(r[97], 0x8604FFFFu) << "ended: no data-in request although DMA-in is enabled";
}

// The first macroblock of the recorded stream (97 words, padded with 0xFE00 to 128) fed by the
// CPU one word at a time, with the status read after each word and the output read as it comes,
// then through both DMA channels. The decode ends with the whole image out, and both images agree.
TEST_F(ConsoleMDECTest, CPUFedMacroblockDecodesLikeTheDMAFedOne)
{
  constexpr u32 MACROBLOCK_WORDS = 97, WORDS = 128, IMAGE_WORDS = 128;
  ASSERT_EQ(LoadMDECRecording("quant.bin", MDEC_PARAMS, 32), 32u);
  ASSERT_EQ(LoadMDECRecording("idct.bin", MDEC_PARAMS + 0x80, 32), 32u);
  ASSERT_EQ(LoadMDECRecording("step-by-step-log-symbols.mdec", MDEC_PARAMS + 0x104, MACROBLOCK_WORDS),
            MACROBLOCK_WORDS);
  for (u32 i = MACROBLOCK_WORDS; i < WORDS; i++)
    m_harness.WriteRAMWord(MDEC_PARAMS + 0x104 + i * 4, 0xFE00FE00);
  m_harness.WriteRAMWord(MDEC_PARAMS + 0x100, WORDS);

  const std::vector<u32> r = Run("console_mdec_cpu_fed");
  ASSERT_GT(r.size(), WORDS);
  const u32 read = r[WORDS];
  ASSERT_EQ(read, IMAGE_WORDS) << "words the CPU read";
  ASSERT_EQ(r.size(), WORDS + 1 + read + 1 + IMAGE_WORDS + 1);
  const std::vector<u32> cpu_image(r.begin() + WORDS + 1, r.begin() + WORDS + 1 + read);
  const std::vector<u32> dma_image(r.begin() + WORDS + 2 + read, r.end() - 1);
  EXPECT_EQ(cpu_image, dma_image);
  EXPECT_EQ(r[WORDS + 1 + read], 0x8604FFFFu) << "CPU-fed decode ended";
  EXPECT_EQ(r.back(), 0x8604FFFFu) << "DMA-fed decode ended";

  // After each word: the words still to come, and input requested until the FIFO reports full
  // or the command has all its words.
  for (u32 i = 0; i < WORDS; i++)
  {
    const u32 status = r[i];
    EXPECT_EQ(status & 0xFFFF, (WORDS - 2 - i) & 0xFFFF) << "status " << i;
    const bool full = (status & 0x40000000) != 0;
    EXPECT_EQ((status & 0x10000000) != 0, !full && i + 1 < WORDS) << "status " << i << std::hex << ": " << status;
  }
}

// Cycles a register read takes on the console, loop cost removed: 18 for a byte or halfword, 39 for a word.
TEST_F(ConsoleGuestTest, SPURegisterReadCosts)
{
  const std::vector<u32> r = Run("console_spu_read");
  ASSERT_EQ(r.size(), 4u);
  const auto per_read = [&](u32 i) { return static_cast<double>(r[i] - r[0]) / 32.0 + 1.0; };
  EXPECT_NEAR(per_read(1), 18.0, 1.8) << "8-bit";
  EXPECT_NEAR(per_read(2), 18.0, 1.8) << "16-bit";
  EXPECT_NEAR(per_read(3), 39.0, 3.9) << "32-bit";
}

// The console's CPU loop runs 1.6 times as long while a GPU list loops onto itself.
TEST_F(ConsoleGuestTest, ALoopingGPUListLeavesTheCPUFiveEighthsOfTheBus)
{
  const std::vector<u32> r = Run("console_gpu_list_loop");
  ASSERT_EQ(r.size(), 4u);
  ASSERT_GT(r[1], 0u);
  EXPECT_NEAR(static_cast<double>(r[2]) / r[1], 1.6, 0.16) << r[2] << " against " << r[1] << " ticks / 8";
  EXPECT_EQ(r[3], 0u) << "stopped by its control write";
}

// The console takes 39,938 hblanks for 400 such quads: 99.8 each.
TEST_F(ConsoleGuestTest, TexturedQuadsTakeTheConsolesDrawingTime)
{
  const bool saved_use_thread = g_settings.gpu_use_thread;
  g_settings.gpu_use_thread = false;
  g_gpu = CreateSoftwareGPU(nullptr);
  ASSERT_TRUE(g_gpu);
  g_gpu->Reset(true);
  const std::vector<u32> r = Run("console_gpu_textured_quads");
  g_settings.gpu_use_thread = saved_use_thread;
  ASSERT_EQ(r.size(), 1u);
  EXPECT_NEAR(r[0] / 40.0, 99.8, 9.98) << r[0] << " hblanks for 40 quads";
}

} // namespace
