/*
 * Puts the NCR53CF96 SCSI controllers of both Konami boards through the same typed tests, each
 * built once for GQ and once for GV. Tests write registers with Set, read them with Get and run
 * CPU cycles to let delayed steps finish. Results mostly arrive as an interrupt code, and reading
 * INTERRUPT both returns and acknowledges it. That read matters for the order of steps, because a
 * command written before it may wait in a queue. S() gives the state that no register shows.
 */
#include "konami_scsi_test_util.h"

#include "support/log_recorder.h"

#include "common/state_wrapper.h"

#include <fmt/format.h>

namespace {

using namespace ScsiTest;

template<typename Board>
class NCR53CF96Test : public ControllerFixture<Board>
{
};

using Boards = ::testing::Types<GQ, GV>;
TYPED_TEST_SUITE(NCR53CF96Test, Boards);

// The base class depends on the type parameter, so its members have to be named through it; a
// plain Set or Get would not be found.
#define FIXTURE ControllerFixture<TypeParam>

TYPED_TEST(NCR53CF96Test, FIFOReadsWritesAndOneShotWarnings)
{
  TestSupport::LogRecorder log;
  for (const u8 b : {0xAA, 0xBB, 0xCC})
    FIXTURE::Set(FIFO, b);
  EXPECT_EQ(FIXTURE::Get(FIFO_FLAGS), 3u);
  // Bytes leave in the order they came and fill the value from its low end. The fourth byte, for
  // which the FIFO has nothing left, reads as 0.
  EXPECT_EQ(FIXTURE::Get(FIFO, 4), 0x00CCBBAAu);
  EXPECT_EQ(FIXTURE::Get(FIFO_FLAGS), 0u);

  EXPECT_EQ(FIXTURE::Get(FIFO, 2), 0u);
  EXPECT_EQ(FIXTURE::Get(FIFO, 1), 0u);
  // More than one read has found the FIFO empty by now, yet the warning is logged once.
  EXPECT_EQ(log.CountContaining("NCR53CF96 fifo_underflow canonical_set='testset'"), 1u);

  // A wide write pushes just its low byte, so 0x1234 adds the single byte 0x34.
  FIXTURE::Set(FIFO, 0x1234, 2);
  EXPECT_EQ(FIXTURE::Get(FIFO_FLAGS), 1u);
  EXPECT_EQ(FIXTURE::Get(FIFO, 2), 0x34u);

  // The FIFO holds 16 bytes, so the last two are dropped, with one warning for both.
  for (u32 i = 0; i < 18; i++)
    FIXTURE::Set(FIFO, i);
  EXPECT_EQ(FIXTURE::Get(FIFO_FLAGS), 16u);
  EXPECT_EQ(log.CountContaining("fifo_overflow"), 1u);
  const auto& entry = log.Entries().back();
  EXPECT_EQ(entry.channel, fmt::format("Konami{}Scsi", TypeParam::NAME));
  EXPECT_EQ(entry.function, "Warning");

  FIXTURE::Set(CLOCK, 5);
  // The clock register does not read back; the value written shows in the state.
  EXPECT_EQ(FIXTURE::Get(CLOCK), 0xFFu);
  EXPECT_EQ(FIXTURE::S().clockConversion, 5);
}

TYPED_TEST(NCR53CF96Test, TransferCounterCountsAWholeCounterFromZero)
{
  struct Case
  {
    u8 config2;
    u32 bytes;
  };
  // A count of 0 means the full range of the counter: 0x10000 bytes at 16 bits, or 0x1000000 when
  // bit 0x08 of CONFIG2 widens it to 24 bits.
  for (const Case c : {Case{0x00, 0x10000}, Case{0x08, 0x1000000}})
  {
    FIXTURE::Set(CONFIG2, c.config2);
    FIXTURE::SetCount(0);
    FIXTURE::Set(COMMAND, 0x90);
    FIXTURE::Get(INTERRUPT);
    // Four bytes short of the end, the count-reached bit 0x10 must still be clear; the last four
    // set it.
    TypeParam::Controller::AdvanceTransferCount(c.bytes - 4);
    EXPECT_EQ(FIXTURE::Get(STATUS) & 0x10, 0u);
    TypeParam::Controller::AdvanceTransferCount(4);
    EXPECT_EQ(FIXTURE::Get(STATUS) & 0x10, 0x10u);
  }
}

// A command written before the interrupt was acknowledged waits, and runs once it is.
TYPED_TEST(NCR53CF96Test, StackedCommandRunsAfterTheAcknowledge)
{
  FIXTURE::Set(COMMAND, 0x12); // message accepted with nothing connected: bus service at once
  EXPECT_TRUE(FIXTURE::Line());
  // The first command keeps its place until its interrupt is read, so this one takes the second
  // place. Phase 0 shows that it has not run.
  FIXTURE::Set(COMMAND, 0x11);
  EXPECT_EQ(FIXTURE::S().commandQueueCount, 2);
  EXPECT_EQ(FIXTURE::S().phase, 0);

  // With both places taken a third command is not queued, and status bit 0x40 records the error.
  FIXTURE::Set(COMMAND, 0x01);
  EXPECT_EQ(FIXTURE::Get(STATUS) & 0x40, 0x40u);

  // This read returns the first command's code and starts the waiting 0x11, which raises the line
  // again with a code of its own.
  EXPECT_EQ(FIXTURE::Get(INTERRUPT), 0x10u);
  EXPECT_EQ(FIXTURE::S().phase, 7) << "the waiting command ran";
  EXPECT_TRUE(FIXTURE::Line());
  EXPECT_EQ(FIXTURE::Get(INTERRUPT), 0x08u);
  EXPECT_EQ(FIXTURE::S().commandQueueCount, 0);

  FIXTURE::Set(COMMAND, 0x12);
  // 0x02 does not wait behind the pending interrupt: it runs at once and clears both the queue and
  // the interrupt, while the controller stays initialised.
  FIXTURE::Set(COMMAND, 0x02);
  EXPECT_EQ(FIXTURE::S().commandQueueCount, 0);
  EXPECT_EQ(FIXTURE::S().interrupt, 0);
  EXPECT_FALSE(FIXTURE::Line());
  EXPECT_TRUE(FIXTURE::S().initialised);
}

TYPED_TEST(NCR53CF96Test, IncompleteCommandBlocksStopTheMachine)
{
  struct Case
  {
    std::vector<u8> fifo;
    const char* reason;
  };
  // The leading 0x80 is the identify message and the command block follows it. The first row has
  // no block, and the last gives 4 bytes of a READ(10), which needs 10.
  const Case cases[] = {
    {{0x80}, "selection_without_cdb"},
    {{0x80, 0x7E, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "unsupported_or_incomplete_cdb"},
    {{0x80, 0x88, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "unsupported_or_incomplete_cdb"},
    {{0x80, 0x28, 0, 0, 0}, "unsupported_or_incomplete_cdb"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.reason);
    // A stop stays in the controller's state and is reported once, so each row needs a fresh
    // controller.
    this->TearDown();
    this->SetUp();
    System::SetState(System::State::Running);
    TestSupport::LogRecorder log;
    for (const u8 b : c.fifo)
      FIXTURE::Set(FIFO, b);
    FIXTURE::Set(COMMAND, 0x42);
    TestSupport::RunCPUCycles(TypeParam::Controller::SelectionDelay());
    // The selection time has passed without an interrupt: the command is left hanging, with error
    // bit 0x40 set in the status.
    EXPECT_FALSE(FIXTURE::Line());
    EXPECT_EQ(FIXTURE::S().interrupt, 0);
    EXPECT_EQ(FIXTURE::S().status & 0x40, 0x40);
    EXPECT_TRUE(log.Contains(fmt::format("Konami{}.NCR53CF96 deferred_command canonical_set='testset' reason='{}' "
                                         "command=0x42 phase=0 pc=0x80010000",
                                         TypeParam::NAME, c.reason)));

    // The stop is carried out by the next register access on the bus, which leaves guest execution
    // and makes the report.
    EXPECT_TRUE(FIXTURE::AccessLeavesExecution(STATUS));
    const auto reports = TestSupport::TakeHostErrorReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].title, fmt::format("Konami {} SCSI", TypeParam::NAME));
    EXPECT_NE(reports[0].message.find("could not capture a complete SCSI"), std::string::npos);
    EXPECT_FALSE(FIXTURE::AccessLeavesExecution(STATUS)) << "reported once";
  }
}

TYPED_TEST(NCR53CF96Test, UnimplementedControllerCommandStops)
{
  System::SetState(System::State::Running);
  // The write itself returns as usual; the status read after it ends the run.
  FIXTURE::Set(COMMAND, 0x1A);
  EXPECT_TRUE(FIXTURE::AccessLeavesExecution(STATUS));
  const auto reports = TestSupport::TakeHostErrorReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].message.find("unimplemented controller command 0x1A"), std::string::npos);

  // A console reset keeps the stop taken but forgets its reason.
  TypeParam::Controller::Reset(false, true);
  EXPECT_TRUE(FIXTURE::S().stop.stop_pending);
  EXPECT_TRUE(FIXTURE::S().stop.stop_reported);
  EXPECT_EQ(FIXTURE::S().stop.stop_code, 0);
}

TYPED_TEST(NCR53CF96Test, BusResetInterruptUnlessSuppressed)
{
  // The two values differ in bit 0x40 alone, which holds back the interrupt but not the reset or
  // its delay.
  for (const u8 config1 : {0x07, 0x47})
  {
    SCOPED_TRACE(config1);
    FIXTURE::Set(CONFIG1, config1);
    FIXTURE::Set(COMMAND, 0x03);
    TestSupport::RunCPUCycles(TypeParam::Controller::ResetDelay() - 1);
    EXPECT_TRUE(FIXTURE::S().resetPending);
    TestSupport::RunCPUCycles(1);
    EXPECT_FALSE(FIXTURE::S().resetPending);
    const bool raised = !(config1 & 0x40);
    EXPECT_EQ(FIXTURE::Line(), raised);
    // Reading also acknowledges, so the second round starts with the line down.
    EXPECT_EQ(FIXTURE::Get(INTERRUPT), raised ? 0x80u : 0u);
  }
}

TYPED_TEST(NCR53CF96Test, MessageAcceptedDisconnectsAConnectedTarget)
{
  // Conversion 0 counts as 8 clocks, which makes the disconnect delay 17 ticks; hence the 16
  // cycles and then 1 below.
  FIXTURE::Set(CLOCK, 0);
  FIXTURE::Set(COMMAND, 0x12);
  EXPECT_EQ(FIXTURE::Get(INTERRUPT), 0x10u);

  // Set by hand in place of a real selection. The same command now ends with 0x20 after the delay,
  // not with 0x10 at once.
  FIXTURE::S().connected = true;
  FIXTURE::Set(COMMAND, 0x12);
  TestSupport::RunCPUCycles(16);
  EXPECT_FALSE(FIXTURE::Line());
  TestSupport::RunCPUCycles(1);
  EXPECT_TRUE(FIXTURE::Line());
  EXPECT_EQ(FIXTURE::Get(INTERRUPT), 0x20u);
  EXPECT_FALSE(FIXTURE::S().connected);
}

// The reply ends with the block that carries its last byte even when more was programmed.
TYPED_TEST(NCR53CF96Test, OversizedTransferCountEndsWithTheReply)
{
  auto& s = FIXTURE::S();
  for (u32 i = 0; i < 10; i++)
    s.response[i] = static_cast<u8>(0xA0 + i);
  TypeParam::Controller::StartDataIn(10);
  EXPECT_EQ(FIXTURE::Get(INTERRUPT), 0x18u);
  FIXTURE::SetCount(256);
  FIXTURE::Set(COMMAND, 0x90);
  EXPECT_TRUE(DMA::GetRequest(DMA::Channel::PIO));

  // Up to 1024 bytes are allowed, but the first 64-byte block already holds all ten reply bytes
  // and ends the transfer. The rest of the block is zeros, and the counter stops at 256 - 64 =
  // 192.
  const std::vector<u8> data = FIXTURE::ReadDMA(1024, 64);
  ASSERT_EQ(data.size(), 64u);
  for (u32 i = 0; i < 64; i++)
    EXPECT_EQ(data[i], i < 10 ? 0xA0 + i : 0) << i;
  EXPECT_FALSE(DMA::GetRequest(DMA::Channel::PIO));
  EXPECT_EQ(FIXTURE::Get(STATUS), 0x83u) << "status phase, counter not zero";
  EXPECT_EQ(FIXTURE::Get(INTERRUPT), 0x10u);
  EXPECT_EQ(FIXTURE::Get(COUNT_LOW) | (FIXTURE::Get(COUNT_MID) << 8), 192u);

  // 0x11 puts the status and message bytes into the FIFO, and the 16-bit read takes both.
  FIXTURE::Set(COMMAND, 0x11);
  EXPECT_EQ(FIXTURE::Get(FIFO, 2), 0u) << "GOOD, COMMAND COMPLETE";
}

TYPED_TEST(NCR53CF96Test, DelaysFollowTheClockConversionAndCPUClock)
{
  using C = typename TypeParam::Controller;
  // Turns clocks at 16 MHz into CPU ticks at 33868800 Hz, rounded up so that no delay comes out
  // short: 130 * 8 = 1040 clocks are 2201.47 ticks, which gives 2202.
  auto ceil_ticks = [](u64 clocks) { return static_cast<u32>((clocks * 33868800 + 15999999) / 16000000); };
  for (const u32 ratio : {1u, 2u})
  {
    System::SetCPUClockRatio(ratio, 1);
    for (u32 c = 0; c < 8; c++)
    {
      SCOPED_TRACE(fmt::format("c={} ratio={}", c, ratio));
      FIXTURE::Set(CLOCK, c);
      const u32 factor = c ? c : 8;
      // The ratio multiplies the rounded value. At ratio 2 and conversion 0 that is 2 * 2202 =
      // 4404, where rounding last would give 4403.
      EXPECT_EQ(C::ResetDelay(), ceil_ticks(130 * factor) * ratio);
      EXPECT_EQ(C::SelectionDelay(), ceil_ticks(19 * factor + 6) * ratio);
      EXPECT_EQ(C::DisconnectDelay(), ceil_ticks(factor) * ratio);
    }
  }
  System::SetCPUClockRatio(1, 1);
  FIXTURE::Set(CLOCK, 0);
  EXPECT_EQ(C::ResetDelay(), 2202u);
  EXPECT_EQ(C::SelectionDelay(), 335u);
  EXPECT_EQ(C::DisconnectDelay(), 17u);
}

TYPED_TEST(NCR53CF96Test, RegistersAnswerOnlyWhileInitialised)
{
  TypeParam::Controller::Shutdown();
  // While shut down, reads give all ones at the full access width, and the byte written next is
  // not in the FIFO after the restart.
  EXPECT_EQ(FIXTURE::Get(STATUS, 4), 0xFFFFFFFFu);
  FIXTURE::Set(FIFO, 1);
  TypeParam::Controller::Initialize();
  EXPECT_EQ(FIXTURE::Get(FIFO_FLAGS), 0u);
  EXPECT_EQ(FIXTURE::S().clockConversion, 2);
}

// A pending selection is re-armed on load with its full delay.
TYPED_TEST(NCR53CF96Test, LoadReArmsPendingEventsWithFullDelays)
{
  using C = typename TypeParam::Controller;
  FIXTURE::Set(CLOCK, 0);
  // The pending event is a bus reset of 2202 ticks. After 1000 of them 1202 remain, but the load
  // starts again from 2202.
  FIXTURE::Set(COMMAND, 0x03);
  TestSupport::RunCPUCycles(1000);
  std::vector<u8> buffer(8192);
  StateWrapper writer(buffer.data(), buffer.size(), StateWrapper::Mode::Write, 1);
  ASSERT_TRUE(C::DoState(writer));

  // Starts the controller afresh, so the pending reset seen later can have come from the load
  // alone.
  C::Shutdown();
  C::Initialize();
  StateWrapper reader(buffer.data(), buffer.size(), StateWrapper::Mode::Read, 1);
  ASSERT_TRUE(C::DoState(reader));
  EXPECT_TRUE(FIXTURE::S().resetPending);
  TestSupport::RunCPUCycles(C::ResetDelay() - 1);
  EXPECT_TRUE(FIXTURE::S().resetPending) << "time spent before the save is not remembered";
  TestSupport::RunCPUCycles(1);
  EXPECT_EQ(FIXTURE::Get(INTERRUPT), 0x80u);
}

TYPED_TEST(NCR53CF96Test, RefusedLoadsLeaveTheControllerAsItWas)
{
  using State = typename TypeParam::Controller::State;
  struct Case
  {
    const char* name;
    void (*corrupt)(State& s);
  };
  // Each row puts one field outside its range. The response limit differs by board: 513 is too
  // long for GQ and 256 for GV.
  const Case cases[] = {
    {"phase 5", [](State& s) { s.phase = 5; }},
    {"fifoCount 17", [](State& s) { s.fifoCount = 17; }},
    {"responseLength too long", [](State& s) { s.responseLength = TypeParam::RESPONSE_SIZE + 1; }},
    {"stopReason 5", [](State& s) { s.stop.stop_code = 5; }},
  };
  std::vector<u8> buffer(8192);
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    State saved = FIXTURE::S();
    // Marks the saved state. If a refused load had copied any of it before failing, the 9 would
    // turn up in the live state.
    FIXTURE::S().syncOffset = 9;
    c.corrupt(FIXTURE::S());
    StateWrapper writer(buffer.data(), buffer.size(), StateWrapper::Mode::Write, 1);
    ASSERT_TRUE(TypeParam::Controller::DoState(writer));
    // The live state is put back before the load, so the bad values exist in the buffer alone.
    FIXTURE::S() = saved;
    StateWrapper reader(buffer.data(), buffer.size(), StateWrapper::Mode::Read, 1);
    EXPECT_FALSE(TypeParam::Controller::DoState(reader));
    EXPECT_EQ(FIXTURE::S().syncOffset, saved.syncOffset);
  }

  // A short state fails as well.
  StateWrapper writer(buffer.data(), buffer.size(), StateWrapper::Mode::Write, 1);
  ASSERT_TRUE(TypeParam::Controller::DoState(writer));
  // Offers one byte less than was written.
  StateWrapper reader(buffer.data(), writer.GetPosition() - 1, StateWrapper::Mode::Read, 1);
  EXPECT_FALSE(TypeParam::Controller::DoState(reader));
}

TEST(KonamiGVScsiLifecycle, LogsItsLifecycle)
{
  BoardHooks::KonamiGV record;
  InstallBoard<BoardHooks::KonamiGV, KonamiGVScsi>(record);
  const LOGLEVEL level = Log::GetLogLevel();
  Log::SetLogLevel(LOGLEVEL::Dev);
  TestSupport::LogRecorder log;
  KonamiGVScsi::Initialize();
  // The second read and the second shutdown must add no message.
  KonamiGVScsi::ReadRegister(1, 0);
  KonamiGVScsi::ReadRegister(1, 0);
  KonamiGVScsi::Shutdown();
  KonamiGVScsi::Shutdown();
  EXPECT_EQ(log.Messages(), (std::vector<std::string>{"KonamiGV.NCR53CF96 initialized canonical_set='testset'",
                                                      "KonamiGV.NCR53CF96 first_register_access canonical_set='testset'",
                                                      "KonamiGV.NCR53CF96 shutdown canonical_set='testset'"}));
  Log::SetLogLevel(level);
  // The hooks point at a local record, so they must be gone before it is.
  BoardHooks::RemoveAll();
}

} // namespace
