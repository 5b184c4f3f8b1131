/*
 * Drives the interrupt controller through its line and register calls, with no guest code running,
 * and checks the latched status, the mask and the CPU fields they change. Register offset 0
 * acknowledges status bits and offset 4 sets the mask. Controller and CPU state are global, so
 * each test starts from a reset of both.
 */
#include "core/cpu/cpu_core.h"
#include "core/interrupt_controller.h"

#include "common/state_wrapper.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using InterruptController::IRQ;

// The CAUSE bit that carries the controller's request; bit 10 of SR (0x400) is its enable.
constexpr u32 CAUSE_IP2 = 1u << 10;

class InterruptControllerTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    CPU::g_state = {};
    InterruptController::Reset();
  }
};

TEST_F(InterruptControllerTest, OnlyRisingEdgesLatchTheStatus)
{
  InterruptController::SetLineState(IRQ::CDROM, true);
  InterruptController::SetLineState(IRQ::CDROM, true);
  EXPECT_EQ(InterruptController::GetStatus(), 1u << 2);

  // Acknowledged while the line stays high: nothing until it has fallen and risen again.
  InterruptController::WriteRegister(0, ~(1u << 2));
  InterruptController::SetLineState(IRQ::CDROM, true);
  EXPECT_EQ(InterruptController::GetStatus(), 0u);
  InterruptController::SetLineState(IRQ::CDROM, false);
  EXPECT_EQ(InterruptController::GetStatus(), 0u);
  InterruptController::SetLineState(IRQ::CDROM, true);
  EXPECT_EQ(InterruptController::GetStatus(), 1u << 2);
}

TEST_F(InterruptControllerTest, MaskedPulseStaysLatchedAndUnmaskingRequestsTheCPU)
{
  CPU::g_state.SR = 0x401; // interrupts enabled, IM bit 2
  // Nonzero, so that the drop to 0 on unmasking shows.
  CPU::g_state.downcount = 1000;

  InterruptController::SetLineState(IRQ::DMA, true);
  InterruptController::SetLineState(IRQ::DMA, false);
  EXPECT_EQ(InterruptController::GetStatus(), 1u << 3);
  EXPECT_EQ(CPU::g_state.CAUSE & CAUSE_IP2, 0u);
  EXPECT_EQ(CPU::g_state.downcount, 1000u);

  // The line is already low here, so the request must come from the latched bit meeting the mask.
  InterruptController::WriteRegister(4, 1u << 3);
  EXPECT_NE(CPU::g_state.CAUSE & CAUSE_IP2, 0u);
  EXPECT_EQ(CPU::g_state.downcount, 0u);

  // Acknowledging drops the request.
  InterruptController::WriteRegister(0, 0);
  EXPECT_EQ(CPU::g_state.CAUSE & CAUSE_IP2, 0u);
}

TEST_F(InterruptControllerTest, StatusWritesOnlyClearBits)
{
  struct Case
  {
    u32 status_before;
    u32 written;
    u32 status_after;
  };
  // A write is ANDed into the status: 0x7FF with 0x005 written leaves 0x005, and 0x7FB has every
  // line's bit but bit 2, so 0x004 becomes 0.
  const Case cases[] = {
    {0x7FF, 0xFFFFFFFF, 0x7FF},
    {0x7FF, 0xFFFFF800, 0x000},
    {0x7FF, 0x00000005, 0x005},
    {0x004, 0x000007FB, 0x000},
  };
  for (const Case& c : cases)
  {
    // Lines left high by the previous case would give no rising edge and so would not latch again.
    InterruptController::Reset();
    for (u32 line = 0; line < 11; line++)
    {
      if ((c.status_before & (1u << line)) != 0)
        InterruptController::SetLineState(line, true);
    }
    InterruptController::WriteRegister(0, c.written);
    EXPECT_EQ(InterruptController::GetStatus(), c.status_after) << std::hex << c.written;
  }

  // Only the eleven line bits of the mask are kept.
  InterruptController::WriteRegister(4, 0xFFFFFFFF);
  EXPECT_EQ(InterruptController::GetMask(), 0x7FFu);
}

TEST_F(InterruptControllerTest, SaveStateRoundTripAndOldStatesWithoutLineState)
{
  // VBLANK stays high while SPU only pulses, so the status holds both bits but the line state just
  // one, which lets the last check tell the two versions apart.
  InterruptController::SetLineState(IRQ::VBLANK, true);
  InterruptController::SetLineState(IRQ::SPU, true);
  InterruptController::SetLineState(IRQ::SPU, false);
  InterruptController::WriteRegister(4, 0x201);

  for (const u32 version : {73u, 62u})
  {
    std::vector<u8> buffer(64);
    StateWrapper writer(buffer.data(), buffer.size(), StateWrapper::Mode::Write, version);
    ASSERT_TRUE(InterruptController::DoState(writer));

    const u32 status = InterruptController::GetStatus();
    const u32 line_state = InterruptController::GetLineState();
    InterruptController::Reset();
    StateWrapper reader(buffer.data(), buffer.size(), StateWrapper::Mode::Read, version);
    ASSERT_TRUE(InterruptController::DoState(reader));
    EXPECT_EQ(InterruptController::GetStatus(), status);
    EXPECT_EQ(InterruptController::GetMask(), 0x201u);
    // Old states carry no line levels: lines with a latched status count as high.
    EXPECT_EQ(InterruptController::GetLineState(), version >= 63 ? line_state : status);
  }
}

} // namespace
