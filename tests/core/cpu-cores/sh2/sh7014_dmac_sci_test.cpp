// SH7014 interrupt controller, DMA controller and serial channel 0 transmitter.

#include "sh7014_test_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using SH7014Test::TestDevice;

// Programs the DMA, priority and serial registers over the guest bus, then advances a few cycles
// at a time to pin down the exact cycle of each effect. DMA requests come either from
// SetDMARequest or from the transmitter once channel 0 selects it, and finished transfers turn
// into interrupt requests. The outcome is read from the core's interrupt_pending, interrupt_vector
// and interrupt_level. Addresses and counts are written before the control write that enables a
// channel, because a waiting request can start it at once.
constexpr u32 SCR0 = 0xFFFF81A2;
constexpr u32 SSR0 = 0xFFFF81A4;
constexpr u32 IPRC = 0xFFFF834C;
constexpr u32 IPRD = 0xFFFF834E;
constexpr u32 IPRF = 0xFFFF8352;
constexpr u32 ICR = 0xFFFF8358;
constexpr u32 ISR = 0xFFFF835A;
constexpr u32 DMAOR = 0xFFFF86B0;
constexpr u32 SAR0 = 0xFFFF86C0, DAR0 = 0xFFFF86C4, DMATCR0 = 0xFFFF86C8, CHCR0 = 0xFFFF86CC;
constexpr u32 SAR1 = 0xFFFF86D0, DAR1 = 0xFFFF86D4, DMATCR1 = 0xFFFF86D8, CHCR1 = 0xFFFF86DC;
constexpr u32 TDR0_ADDRESS = 0xFFFF81A3;

// DMA channel 1 moving words from a fixed source into area 1 on DREQ.
void SetUpChannel1Words(TestDevice& t, u32 count)
{
  // The source is the big-endian word 0xBEEF at 0x00400000. It stays fixed, so every word moved is
  // the same.
  t.device->area1[0] = 0xBE;
  t.device->area1[1] = 0xEF;
  t.Write32(SAR1, 0x00400000);
  t.Write32(DAR1, 0x00400100);
  t.Write32(DMATCR1, count);
  t.Write16(IPRC, 0x0700);
  t.Write16(DMAOR, 1);
  t.Write32(CHCR1, 0x0000400D); // DM=1, word, IE, DE, RS=0
}

TEST(SH7014DMA, HeldDREQMovesAWordEveryTwoCyclesUntilTheCountEnds)
{
  TestDevice t;
  SetUpChannel1Words(t, 3);
  t.device->SetDMARequest(1, true);

  // Each word takes two cycles, so DAR1 advances by 2 after cycles 2, 4 and 6. The end interrupt
  // appears only after the sixth.
  const u32 expected_dar[] = {0x400100, 0x400102, 0x400102, 0x400104, 0x400104, 0x400106};
  for (u32 cycle = 0; cycle < 6; cycle++)
  {
    EXPECT_FALSE(t.device->cpu.interrupt_pending) << "cycle " << cycle;
    t.Tick(1);
    EXPECT_EQ(t.Read32(DAR1), expected_dar[cycle]) << "after cycle " << cycle + 1;
  }
  // The third and last word: 0x100 + 2 * 2.
  EXPECT_EQ(t.device->area1[0x104], 0xBE);
  EXPECT_EQ(t.device->area1[0x105], 0xEF);
  EXPECT_EQ(t.Read32(CHCR1) & 2, 2u) << "TE";
  EXPECT_EQ(t.Read32(DMATCR1), 0u);
  EXPECT_TRUE(t.device->cpu.interrupt_pending);
  EXPECT_EQ(t.device->cpu.interrupt_vector, 76);
  EXPECT_EQ(t.device->cpu.interrupt_level, 7);

  t.Tick(10);
  EXPECT_EQ(t.Read32(DAR1), 0x400106u) << "TE stops the channel";

  // Clearing TE withdraws the end flag and, with DREQ still held, re-arms the channel.
  t.Write32(DMATCR1, 1);
  // Bit 1 is 0 in this value, which clears TE. The count has to be written first: left at 0 it
  // would mean 65536 units.
  t.Write32(CHCR1, 0x0000400D);
  EXPECT_FALSE(t.device->cpu.interrupt_pending);
  t.Tick(2);
  EXPECT_EQ(t.Read32(DAR1), 0x400108u);
  EXPECT_EQ(t.device->cpu.interrupt_vector, 76);
}

TEST(SH7014DMA, ReleasingDREQCancelsThePendingRequest)
{
  TestDevice t;
  SetUpChannel1Words(t, 3);
  t.device->SetDMARequest(1, true);
  // One of the two cycles a word needs; dropping the line now discards the unit, so neither
  // address nor count moves.
  t.Tick(1);
  t.device->SetDMARequest(1, false);
  t.Tick(10);
  EXPECT_EQ(t.Read32(DAR1), 0x400100u);
  EXPECT_EQ(t.Read32(DMATCR1), 3u);
}

TEST(SH7014DMA, CountOfZeroMoves65536Units)
{
  TestDevice t;
  t.Write32(SAR1, 0x00400000);
  t.Write32(DAR1, 0x00010000);
  t.Write32(DMATCR1, 0);
  t.Write16(DMAOR, 1);
  t.Write32(CHCR1, 0x00004001); // bytes, DM=1, DE
  t.device->SetDMARequest(1, true);

  // 131071 cycles complete 65535 bytes and leave the last one a cycle short, so TE is still clear.
  t.device->Run(2 * 65536 - 1);
  EXPECT_EQ(t.Read32(DAR1), 0x00010000u + 65535);
  EXPECT_EQ(t.Read32(CHCR1) & 2, 0u);
  t.device->Run(1);
  EXPECT_EQ(t.Read32(DAR1), 0x00020000u);
  EXPECT_EQ(t.Read32(CHCR1) & 2, 2u);
  // The destination runs from 0x10000 to 0x1FFFF inside area 0, and the source is in area 1.
  EXPECT_TRUE(t.external.empty());
}

TEST(SH7014DMA, EqualPriorityPresentsTheLowerVector)
{
  TestDevice t;
  t.Write16(DMAOR, 1);
  // Both channels lay out SAR, DAR, DMATCR and CHCR four bytes apart, so the others are reached by
  // stepping back from CHCR.
  for (const u32 chcr : {CHCR0, CHCR1})
  {
    t.Write32(chcr - 8, 0x1000);   // DAR
    t.Write32(chcr - 4, 1);        // DMATCR
    t.Write32(chcr, 0x00000005);   // bytes, IE, DE, RS=0
  }
  t.device->SetDMARequest(0, true);
  t.device->SetDMARequest(1, true);
  t.Tick(2);
  EXPECT_FALSE(t.device->cpu.interrupt_pending) << "priority 0: never presented";

  struct Case
  {
    u16 iprc;
    u8 vector;
    u8 level;
  };
  // The top digit of IPRC is channel 0's level and the next one channel 1's. At 5 and 5 the lower
  // vector 72 wins, at 5 and 6 the higher level wins, and at 0 and 1 channel 0 is left out
  // altogether.
  for (const Case& c : {Case{0x5500, 72, 5}, Case{0x5600, 76, 6}, Case{0x0100, 76, 1}})
  {
    // Both end flags are still set, so the new priorities take effect on the write itself, without
    // a tick.
    t.Write16(IPRC, c.iprc);
    EXPECT_TRUE(t.device->cpu.interrupt_pending);
    EXPECT_EQ(t.device->cpu.interrupt_vector, c.vector) << std::hex << c.iprc;
    EXPECT_EQ(t.device->cpu.interrupt_level, c.level) << std::hex << c.iprc;
  }
}

TEST(SH7014INTC, ISRReadsZeroWhateverIsWritten)
{
  TestDevice t;
  t.Write16(ICR, 0xFFFF);
  EXPECT_EQ(t.Read16(ICR), 0x01F3);
  for (const u16 value : {0xFFFF, 0x0000, 0x00F3, 0x1234})
  {
    t.Write16(ISR, value);
    t.Write8(ISR + 1, static_cast<u8>(value));
    EXPECT_EQ(t.Read16(ISR), 0);
  }

  // Read masks of the priority registers.
  struct Case
  {
    u32 address;
    u16 read;
  };
  for (const Case& c : {Case{0xFFFF8348, 0xFFFF}, Case{0xFFFF834A, 0xFF00}, Case{0xFFFF8350, 0xFF00},
                        Case{IPRF, 0x00FF}, Case{0xFFFF8354, 0xF0FF}, Case{0xFFFF8356, 0xF000}})
  {
    t.Write16(c.address, 0xFFFF);
    EXPECT_EQ(t.Read16(c.address), c.read) << std::hex << c.address;
    // A byte read at the even address returns the high half of the register.
    EXPECT_EQ(t.Read8(c.address), c.read >> 8);
  }
}

TEST(SH7014INTC, PriorityZeroRequestLeavesASleepingCoreAsleep)
{
  TestDevice t;
  t.Write8(0xFFFF8260, 0x00); // timer 0 TCR: free running, prescaler 1
  t.Write8(0xFFFF8269, 10);   // TGRA low
  t.Write8(0xFFFF8264, 1);    // TIER.TGIEA
  t.Write8(0xFFFF8240, 1);    // start
  t.device->cpu.sleeping = true;
  // The match at 10 lies within these 20 cycles. The timer's own interrupt enable is on, so only
  // the zero priority holds the request back.
  t.Tick(20);
  EXPECT_EQ(t.Read8(0xFFFF8265) & 1, 1) << "TGFA";
  EXPECT_FALSE(t.device->cpu.interrupt_pending);
  EXPECT_TRUE(t.device->cpu.sleeping);

  // The flag is still set, so raising the priority presents the old request at once and ends the
  // sleep with no cycle passing.
  t.Write16(IPRD, 0x3000);
  EXPECT_TRUE(t.device->cpu.interrupt_pending);
  EXPECT_FALSE(t.device->cpu.sleeping) << "a presented request wakes the core";
}

TEST(SH7014Serial, HalfWordCHCR0WriteTurnsTheTransmitRequestIntoADMARequest)
{
  TestDevice t;
  t.device->area0[0x80] = 0x3C;
  t.Write16(IPRF, 0x0050);
  t.Write16(DMAOR, 1);
  t.Write32(SAR0, 0x80);
  t.Write32(DAR0, TDR0_ADDRESS);
  t.Write32(DMATCR0, 1);
  t.Write8(SCR0, 0xA0); // TIE, TE; TDRE is set after reset
  EXPECT_TRUE(t.device->cpu.interrupt_pending) << "no DMA yet: vector 130";
  EXPECT_EQ(t.device->cpu.interrupt_vector, 130);

  // RS and DE are both in the low half, so this write alone moves the standing transmit request
  // from the interrupt controller to channel 0.
  t.Write16(CHCR0 + 2, 0x0C01); // RS = 12, DE
  EXPECT_EQ(t.Read32(CHCR0), 0x0C01u);
  EXPECT_FALSE(t.device->cpu.interrupt_pending) << "the request went to channel 0";
  t.Tick(3);
  EXPECT_TRUE(t.transmitted.empty());
  t.Tick(1);
  ASSERT_EQ(t.transmitted.size(), 1u);
  EXPECT_EQ(t.transmitted[0].byte, 0x3C);
  EXPECT_EQ(t.transmitted[0].at, 4u);
}

TEST(SH7014Serial, ByteRateSpreadsTheClockRemainderOverTheBytes)
{
  TestDevice t;
  t.device->serial_byte_rate = 9450;
  for (u32 i = 0; i < 21; i++)
    t.device->area0[0x100 + i] = static_cast<u8>(0xA0 + i);
  t.Write16(DMAOR, 1);
  t.Write32(SAR0, 0x100);
  t.Write32(DAR0, TDR0_ADDRESS);
  t.Write32(DMATCR0, 21);
  t.Write32(CHCR0, 0x00001C01); // SM=1, bytes, RS=12, DE
  t.Write8(SCR0, 0xA0);

  u64 end = 0;
  // The limit ends the loop if the transmitter stalls. TEND counts only once all 21 bytes have
  // started, so `end` marks the finish of the last one.
  while (t.elapsed < 40000 && end == 0)
  {
    t.Tick(1);
    if (t.transmitted.size() == 21 && (t.Read8(SSR0) & 0x04))
      end = t.elapsed;
  }
  ASSERT_EQ(t.transmitted.size(), 21u);
  std::vector<u64> byte_times;
  for (u32 i = 0; i < 21; i++)
  {
    EXPECT_EQ(t.transmitted[i].byte, 0xA0 + i);
    // A byte lasts until the next one starts; the last byte has no successor and is measured up to
    // TEND.
    byte_times.push_back((i + 1 < 21 ? t.transmitted[i + 1].at : end) - t.transmitted[i].at);
  }
  // 8 * 1561 + 13 * 1560 = 32768 cycles for 21 bytes, about 1560.38 each. Dropping the fraction
  // every time would give 32760 and drift 8 cycles early.
  EXPECT_EQ(std::count(byte_times.begin(), byte_times.end(), 1561u), 8);
  EXPECT_EQ(std::count(byte_times.begin(), byte_times.end(), 1560u), 13);
  EXPECT_EQ(t.transmitted[0].at, 4u) << "first byte 4 cycles after the request";
}

TEST(SH7014Serial, ClearingTEEndsTheByteInFlight)
{
  TestDevice t;
  t.Write16(DMAOR, 1);
  t.Write32(DAR0, TDR0_ADDRESS);
  t.Write32(DMATCR0, 1);
  t.Write32(CHCR0, 0x00000C01);
  t.Write8(SCR0, 0xA0);
  t.Tick(10);
  ASSERT_EQ(t.transmitted.size(), 1u);
  // 0x84 covers TDRE (0x80) and TEND (0x04).
  EXPECT_EQ(t.Read8(SSR0) & 0x84, 0x80) << "TDRE set by the start, TEND clear while sending";

  t.Write8(SCR0, 0x00);
  // The register write forces the peripherals to run on the next step, so TEND follows after a
  // single cycle instead of after the rest of the byte.
  EXPECT_EQ(t.device->next_event, 0u);
  t.Tick(1);
  EXPECT_EQ(t.Read8(SSR0) & 0x84, 0x84);
  t.Tick(200);
  EXPECT_EQ(t.transmitted.size(), 1u) << "nothing more is sent";
}

TEST(SH7014Serial, CPUWriteToTDRDoesNotSendAByte)
{
  TestDevice t;
  t.Write8(SCR0, 0x20);
  // TE is on but no DMA channel is set up. The CPU's store is kept in TDR and can be read back,
  // but it does not start a transmission.
  t.Write8(SSR0, 0x00); // clear TDRE
  t.Write8(TDR0_ADDRESS, 0x55);
  t.Tick(500);
  EXPECT_TRUE(t.transmitted.empty());
  EXPECT_EQ(t.Read8(TDR0_ADDRESS), 0x55);
}

} // namespace
