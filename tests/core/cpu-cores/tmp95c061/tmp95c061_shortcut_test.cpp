// TMP95C061 shortcuts against the plain path on the same input: memory read and written in place
// through the direct window's pages, and timers counted lazily within an Execute call, checked
// against the same program run one step per Execute call with its memory behind the callbacks.
#include "core/cpu-cores/tlcs900h.h"
#include "core/cpu-cores/tmp95c061.h"
#include "tmp95c061_state_io.h"

#include "common/state_wrapper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace {

// The window starts inside a page, so its first page is served through the device, not in place.
constexpr u32 WINDOW_BASE = 0x7F8000;
constexpr u32 WINDOW_SIZE = 0x1000000 - WINDOW_BASE;
constexpr u32 MAIN = 0x800100;
constexpr u32 TIMER1_HANDLER = 0x800400;
constexpr u32 RX0_HANDLER = 0x800500;
constexpr u32 INT5_HANDLER = 0x800600;
constexpr u32 DMA_SOURCE = 0x800100;
constexpr u32 DMA_DESTINATION = 0x80FF80;   // runs on into the next page
constexpr u32 STACK_TOP = 0x7FFF00;         // in the window's first page
constexpr u32 ACROSS_PAGES = 0x80FFFE;      // a long here spans two pages
constexpr u32 ACROSS_INTO_PAGES = 0x7FFFFE; // from the first page into the paged part
constexpr u32 ACROSS_THE_TOP = 0xFFFFFE;    // wraps onto the register block

// A board: memory from WINDOW_BASE up, in the direct window or behind the callbacks, and below it
// behind the callbacks; port and serial output recorded; each transmitted byte comes back on the
// other channel's input, from inside Execute.
struct Rig
{
  explicit Rig(bool windowed) : low(WINDOW_BASE, 0), high(WINDOW_SIZE, 0)
  {
    TMP95C061::Config& c = dev.config;
    c.user = this;
    c.read8 = [](void* u, u32 a) { return static_cast<Rig*>(u)->At(a); };
    c.write8 = [](void* u, u32 a, u8 v) { static_cast<Rig*>(u)->At(a) = v; };
    c.port_read = [](void*, u32 port) { return static_cast<u8>(0x5A ^ port); };
    c.port_write = [](void* u, u32 port, u8 v) { static_cast<Rig*>(u)->output.push_back({port, v}); };
    c.adc_read = [](void* u, u32 ch) { return static_cast<u16>(++static_cast<Rig*>(u)->conversions * 37 + ch); };
    c.serial_tx = [](void* u, u32 ch, u8 v) {
      Rig* rig = static_cast<Rig*>(u);
      rig->output.push_back({0x100 + ch, v});
      rig->dev.ReceiveSerialByte(ch ^ 1, static_cast<u8>(v + 1));
    };
    if (windowed)
    {
      c.window = high.data();
      c.window_base = WINDOW_BASE;
      c.window_size = WINDOW_SIZE;
    }
  }

  u8& At(u32 address) { return address >= WINDOW_BASE ? high[address - WINDOW_BASE] : low[address]; }

  void Load(u32 address, std::initializer_list<u8> bytes)
  {
    for (u8 b : bytes)
      At(address++) = b;
  }

  void Vector(u32 vector, u32 target)
  {
    for (u32 i = 0; i < 4; i++)
      At(0xFFFF00 + vector + i) = static_cast<u8>(target >> (8 * i));
  }

  bool SameMemory(const Rig& other) const { return low == other.low && high == other.high; }

  std::vector<u8> low;
  std::vector<u8> high;
  std::vector<std::pair<u32, u8>> output;
  u32 conversions = 0;
  TMP95C061 dev;
};

// Code laid down byte by byte from an address.
struct Code
{
  Rig& rig;
  u32 at;

  void operator()(std::initializer_list<u8> bytes)
  {
    rig.Load(at, bytes);
    at += static_cast<u32>(bytes.size());
  }
  void Long(u32 value) { (*this)({u8(value), u8(value >> 8), u8(value >> 16), u8(value >> 24)}); }
};

// Returns the address of an operand the program rewrites (and the board writes too).
u32 LoadProgram(Rig& rig)
{
  rig.Vector(0x00, MAIN);
  Code code{rig, MAIN};
  code({0x47}); code.Long(STACK_TOP);         // LD XSP,#
  code({0x44}); code.Long(ACROSS_INTO_PAGES); // LD XIX,#
  code({0x45}); code.Long(ACROSS_THE_TOP);    // LD XIY,#
  code({0x08, 0x22, 0x10});                   // TREG0 = 16
  code({0x08, 0x23, 0x14});                   // TREG1 = 20
  code({0x08, 0x24, 0x01});                   // T01MOD: timer 0 divides by 8, timer 1 counts its matches
  code({0x08, 0x26, 0x40});                   // TREG2 = 0x40
  code({0x08, 0x27, 0x03});                   // TREG3 = 3
  code({0x08, 0x28, 0x41});                   // T23MOD: one 16-bit timer, divide by 8
  code({0x08, 0x25, 0xEE});                   // TFFCR: TFF1 and TFF3 turn on upper matches
  code({0x08, 0x2C, 0xFF});                   // PACR
  code({0x08, 0x2D, 0x0C});                   // PAFC: PA2 and PA3 carry TFF1 and TFF3
  code({0x08, 0x30, 0x23, 0x08, 0x31, 0x01}); // TREG4 = 0x123: the compare
  code({0x08, 0x32, 0x00, 0x08, 0x33, 0x04}); // TREG5 = 0x400: the period
  code({0x08, 0x38, 0x01});                   // T4MOD: divide by 8
  code({0x08, 0x73, 0x50});                   // INTET10: timer 1 at level 5, timer 0 at 0 (never taken)
  code({0x08, 0x71, 0x30});                   // INTE45: INT5 at level 3
  code({0x08, 0x77, 0x04});                   // INTES0: receive at level 4
  code({0x08, 0x7C, 0x14});                   // DMA0V: micro-DMA 0 on the TREG4 match
  code({0x08, 0x53, 0x01});                   // BR0CR: 640 clocks a frame
  code({0x08, 0x52, 0x29});                   // SC0MOD: 8-bit UART, receiving
  code({0x08, 0x56, 0x2A});                   // SC1MOD: 8-bit UART at clock 2, receiving
  code({0x08, 0x6D, 0x24});                   // ADMOD: channel 0 converted again and again
  code({0x08, 0x20, 0xBF});                   // TRUN: prescaler, timers 0-5
  code({0x06, 0x00});                         // EI 0
  const u32 loop = code.at;
  code({0x05});                               // HALT
  code({0x43}); code.Long(ACROSS_PAGES);      // LD XHL,#
  code({0xA3, 0x20});                         // LD XWA,(XHL)
  code({0xE8, 0xC8}); code.Long(0x01010101);  // ADD XWA,#
  code({0xB3, 0x60});                         // LD (XHL),XWA
  code({0xA5, 0x21});                         // LD XBC,(XIY): over the top into the register block
  const u32 operand = code.at + 1;
  code({0x21, 0x00});                         // LD A,# (rewritten)
  code({0xB3, 0x41});                         // LD (XHL),A
  code({0xE9, 0xC8}); code.Long(1);           // ADD XBC,1
  code({0x43}); code.Long(operand);           // LD XHL,#
  code({0xB3, 0x43});                         // LD (XHL),C: rewrites the code ahead
  code({0x68, static_cast<u8>(loop - (code.at + 2))}); // JR T,loop

  rig.Vector(0x44, TIMER1_HANDLER);
  Code timer{rig, TIMER1_HANDLER};
  timer({0x08, 0x50, 0x5A});                  // LD (SC0BUF),0x5A
  timer({0xEA, 0xC8}); timer.Long(1);         // ADD XDE,1
  timer({0xB4, 0x62});                        // LD (XIX),XDE
  timer({0x07});                              // RETI
  rig.Vector(0x60, RX0_HANDLER);
  rig.Load(RX0_HANDLER, {
    0xC0, 0x50, 0x21, // LD A,(SC0BUF)
    0xF0, 0x54, 0x41, // LD (SC1BUF),A
    0x07,             // RETI
  });
  rig.Vector(0x30, INT5_HANDLER);
  rig.Load(INT5_HANDLER, {0x07}); // RETI

  rig.dev.SetReset(false);
  TMP95C061::State& s = rig.dev.state;
  s.dmas[0] = DMA_SOURCE;
  s.dmad[0] = DMA_DESTINATION;
  s.dmac[0] = 200;
  s.dmam[0] = 0x00; // one byte, destination steps up
  return operand;
}

// What Execute(states) does, one step per call.
void ExecuteStepByStep(TMP95C061& dev, u32 states)
{
  s64 remaining = states;
  while (dev.state.budget + remaining > 0)
  {
    const s64 grant = 1 - dev.state.budget;
    dev.Execute(static_cast<u32>(grant));
    remaining -= grant;
  }
  if (remaining > 0)
    dev.Execute(static_cast<u32>(remaining));
}

bool Halted(TMP95C061& dev)
{
  dev.MakeActive();
  return TLCS900H::s_halted != 0;
}

class TMP95C061ShortcutTest : public ::testing::Test
{
protected:
  void TearDown() override { TMP95C061::s_active = nullptr; }
};

TEST_F(TMP95C061ShortcutTest, WindowPagesAndLazyTimersMatchThePlainPath)
{
  auto fast = std::make_unique<Rig>(true);
  auto plain = std::make_unique<Rig>(false);
  std::unique_ptr<Rig> loaded; // the fast one's state loaded mid-halt into a fresh device
  const u32 operand = LoadProgram(*plain);
  LoadProgram(*fast);

  u32 seed = 12345;
  const auto next = [&seed](u32 range) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % range;
  };
  u32 haltedChecks = 0;
  for (u32 round = 0; round < 400; round++)
  {
    // Grants from one state to thousands, so lazy stretches start and end anywhere.
    const u32 grant = 1 + (next(4) == 0 ? next(20000) : next(600));
    std::vector<Rig*> rigs = {fast.get(), plain.get()};
    if (loaded)
      rigs.push_back(loaded.get());
    for (Rig* rig : rigs)
    {
      if (rig == plain.get())
        ExecuteStepByStep(rig->dev, grant);
      else
        rig->dev.Execute(grant);
    }

    // The board between slices: serial input, the INT5 line, its own writes to memory.
    const u32 event = next(16);
    for (Rig* rig : rigs)
    {
      if (event == 0)
        rig->dev.ReceiveSerialByte(0, static_cast<u8>(round));
      else if (event == 1)
        rig->dev.state.inte[TMP95C061::INTE45] |= 0x80;
      else if (event == 2)
        rig->At(operand) = static_cast<u8>(round); // code the CPU runs next
    }

    SCOPED_TRACE(round);
    const std::vector<u8> reference = Save(plain->dev);
    ASSERT_EQ(Save(fast->dev), reference);
    ASSERT_TRUE(fast->SameMemory(*plain));
    ASSERT_EQ(fast->output, plain->output);
    if (loaded)
    {
      ASSERT_EQ(Save(loaded->dev), reference);
      ASSERT_TRUE(loaded->SameMemory(*plain));
    }
    if (!loaded && round > 40 && Halted(fast->dev))
    {
      loaded = std::make_unique<Rig>(true);
      loaded->low = fast->low;
      loaded->high = fast->high;
      loaded->output = fast->output;
      loaded->conversions = fast->conversions;
      ASSERT_TRUE(Load(loaded->dev, Save(fast->dev)));
    }
    haltedChecks += Halted(plain->dev);
  }
  // The run covered what it is meant to: halts, interrupts, micro-DMA, serial traffic.
  EXPECT_TRUE(loaded);
  EXPECT_GT(haltedChecks, 100u);
  EXPECT_EQ(plain->dev.state.dmac[0], 0) << "the micro-DMA ran out";
  EXPECT_GT(plain->output.size(), 50u);
}

// The lazy count relies on this: the 8-bit and the 16-bit timers count the same in one call as
// one state at a time. (Not so a pair joined into one 16-bit timer, whose upper match clears the
// lower counter after all the increments of its call: there an upper match ends the lazy stretch.
// The program above runs one.)
TEST_F(TMP95C061ShortcutTest, TimersCountedInOneGoMatchStateByState)
{
  struct Case
  {
    const char* name;
    u8 t01mod;
    u8 treg[4];
    u16 treg16[4];
    u8 trun;
  };
  const Case cases[] = {
    {"8-bit, cascaded", 0x01, {3, 5, 0, 0}, {}, 0x83},
    {"8-bit, TREG 0 wraps at 256", 0x02, {0, 0, 0, 0}, {}, 0x83},
    {"upper on the divide-by-2048 clock", 0x0D, {9, 1, 0, 0}, {}, 0x83},
    {"timer 2 clock code 0", 0x00, {0, 0, 4, 3}, {}, 0x8C},
    {"16-bit timers: compare below and at the period", 0x00, {}, {5, 9, 9, 9}, 0xB0},
    {"16-bit timer with period 0", 0x00, {}, {0x20, 0, 0, 0x30}, 0xB0},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    TMP95C061 once;
    TMP95C061 stepped;
    for (TMP95C061* dev : {&once, &stepped})
    {
      TMP95C061::State& s = dev->state;
      s.t01mod = c.t01mod;
      s.t23mod = c.t01mod;
      s.t4mod = 0x21;
      s.t5mod = 0x22;
      s.tffcr = 0xEE;
      std::copy(std::begin(c.treg), std::end(c.treg), s.treg);
      std::copy(std::begin(c.treg16), std::end(c.treg16), s.treg16);
      s.trun = c.trun;
      s.prescaler = 0xFFFFF0; // wraps its 24 bits on the way
    }
    for (u32 states : {1u, 7u, 100u, 5000u, 70000u})
    {
      once.TickTimers(states);
      for (u32 i = 0; i < states; i++)
        stepped.TickTimers(1);
      const TMP95C061::State& a = once.state;
      const TMP95C061::State& b = stepped.state;
      EXPECT_EQ(std::vector<u8>(a.uc, a.uc + 4), std::vector<u8>(b.uc, b.uc + 4)) << states;
      EXPECT_EQ(std::vector<u16>(a.uc16, a.uc16 + 2), std::vector<u16>(b.uc16, b.uc16 + 2)) << states;
      EXPECT_EQ(std::vector<u8>(a.inte, a.inte + TMP95C061::NUM_INTE),
                std::vector<u8>(b.inte, b.inte + TMP95C061::NUM_INTE)) << states;
      EXPECT_EQ(a.tff1, b.tff1) << states;
      EXPECT_EQ(a.tff3, b.tff3) << states;
      EXPECT_EQ(a.prescaler, b.prescaler) << states;
    }
  }
}

} // namespace
