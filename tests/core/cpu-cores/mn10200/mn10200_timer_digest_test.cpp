// Random timer workloads against digests recorded from the timer count that processed every
// underflow as it came: random timer, prescaler and interrupt-group writes by the program and the
// board, PSW changes that mask and unmask, undefined instructions (NMI), an interrupt handler that
// clears requests, odd slices and state round trips between them.
#include "mn10200_board.h"

#include "common/state_wrapper.h"
#include "support/run_digest.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using namespace MN10200Test;

constexpr u32 LOOP = 0x080100;

// Timer, prescaler and interrupt registers the program and the board write.
u16 TimerRegister(std::mt19937& rng)
{
  switch (rng() % 6)
  {
    case 0: return static_cast<u16>(0xFE10 + rng() % 10); // base
    case 1: return static_cast<u16>(0xFE20 + rng() % 10); // mode
    case 2: return static_cast<u16>(0xFE1A + rng() % 2);  // prescaler base
    case 3: return static_cast<u16>(0xFE2A + rng() % 2);  // prescaler mode
    case 4: return static_cast<u16>(0xFC42 + rng() % 6);  // groups 1-3, requests and enables
    default: return 0xFC40;                               // NMI control
  }
}

// Timer-mode values that mostly run a timer: enabled, prescaled or cascaded, loaded.
u8 TimerValue(std::mt19937& rng, u16 address)
{
  if (address >= 0xFE20 && address <= 0xFE29)
  {
    static constexpr u8 modes[] = {0xC2, 0xC3, 0x82, 0x83, 0xC1, 0x81, 0x00, 0x42};
    return modes[rng() % 8];
  }
  if (address == 0xFE2A || address == 0xFE2B)
    return (rng() % 4) ? 0xC0 : 0x00;
  if (address >= 0xFC42 && (address & 1) == 0)
    return static_cast<u8>(rng() % 2 ? 0 : rng()); // clear some requests
  if (address >= 0xFC42)
  {
    const u32 level = rng() % 8;
    return static_cast<u8>(level << 4 | (rng() & 0xF)); // level and enables
  }
  return static_cast<u8>(rng() % 24);                        // short bases keep underflows frequent
}

std::vector<u8> RandomLoop(std::mt19937& rng)
{
  std::vector<u8> code;
  const auto imm16 = [&](u32 value) {
    code.push_back(static_cast<u8>(value));
    code.push_back(static_cast<u8>(value >> 8));
  };
  for (u32 i = 0; i < 40; i++)
  {
    switch (rng() % 12)
    {
      case 0: code.insert(code.end(), {0x30, 0x91}); break;               // movbu (a0),d0; add d0,d1
      case 1: code.insert(code.end(), {0xD6, static_cast<u8>(rng())}); break; // add imm8,d2
      case 2: code.insert(code.end(), {0xF3, 0x22}); break;               // xor d0,d2
      case 3: code.push_back(0xFB); imm16(rng()); break;                  // mov imm16,d3
      case 4:
      case 5:
      {
        // mov imm16,d0; movb d0,(abs16)
        const u16 address = TimerRegister(rng);
        code.push_back(0xF8);
        imm16(TimerValue(rng, address));
        code.push_back(0xC4);
        imm16(address);
        break;
      }
      case 6: code.push_back(0xCD); imm16(0xFE00 + rng() % 10); break;    // movbu (abs16),d1: a timer's count
      case 7: code.insert(code.end(), {0xF7, 0x10}); imm16(rng() | 0xF0FF); break; // and imm16,psw
      case 8: code.insert(code.end(), {0xF7, 0x14}); imm16(rng() & 0x0F00); break; // or imm16,psw
      case 9: code.push_back(0xF8); imm16(rng() & 0x0FFF); code.insert(code.end(), {0xF3, 0xD0}); break; // mov d0,psw
      case 10: code.push_back(rng() % 8 ? 0xF6 : 0xFF); break;             // nop, or now and then undefined
      default: code.insert(code.end(), {0x41, 0x02}); break;              // mov d1,(2,a0)
    }
  }
  // jmp back to the start
  const u32 next = LOOP + static_cast<u32>(code.size()) + 3;
  code.push_back(0xFC);
  imm16(LOOP - next);
  return code;
}

u64 RunRound(u32 round)
{
  std::mt19937 rng(0x10200 + round);
  Board board;
  board.Load(MN10200::RESET_VECTOR, {0xFC, 0xFD, 0x00}); // jmp LOOP
  // Handler: clear the requests of groups 1-3 and the NMI flags as d3 says, then rti.
  board.Load(MN10200::INTERRUPT_VECTOR,
             {0xC7, 0x42, 0xFC, 0xC7, 0x44, 0xFC, 0xC7, 0x46, 0xFC, 0xC7, 0x40, 0xFC, 0xEB});
  board.Load(LOOP, RandomLoop(rng));
  MN10200& cpu = board.cpu;
  MN10200::Registers& regs = cpu.GetRegisters();
  regs.a[0] = 0x1000;
  regs.a[3] = 0x8000;
  regs.psw = 0x0F00;
  for (u32 i = 0; i < 12; i++)
  {
    const u16 address = TimerRegister(rng);
    cpu.Write8(address, TimerValue(rng, address));
  }

  RunDigest digest;
  for (u32 slice = 0; slice < 300; slice++)
  {
    switch (rng() % 8)
    {
      case 0:
      {
        const u16 address = TimerRegister(rng);
        cpu.Write8(address, TimerValue(rng, address));
        break;
      }
      case 1: regs.psw = static_cast<u16>(rng() & 0x0FFF); break;
      case 2:
      {
        std::vector<u8> buffer(4096);
        StateWrapper save(buffer.data(), buffer.size(), StateWrapper::Mode::Write, 1);
        EXPECT_TRUE(cpu.DoState(save));
        buffer.resize(save.GetPosition());
        for (u8 byte : buffer)
          digest.Add(byte);
        StateWrapper load(buffer.data(), buffer.size(), StateWrapper::Mode::Read, 1);
        EXPECT_TRUE(cpu.DoState(load));
        break;
      }
      default: break;
    }
    const u32 longest = (rng() % 4) ? 40 : 3000;
    digest.Add(static_cast<u64>(cpu.Execute(1 + static_cast<s32>(rng() % longest))));
    digest.Add(regs.pc | (static_cast<u64>(regs.psw) << 32) | (static_cast<u64>(cpu.InterruptCheckDue()) << 48));
    digest.Add(regs.a[3]);
    for (u32 address = 0xFC40; address < 0xFC48; address++)
      digest.Add(cpu.Read8(address));
    for (u32 address = 0xFE00; address < 0xFE0A; address++)
      digest.Add(cpu.Read8(address));
  }
  return digest.Value();
}

TEST(MN10200TimerDigest, RandomTimerWorkloadsKeepTheirRecordedResults)
{
  constexpr u64 RECORDED[] = {0xc20c4a9b40581925ull, 0xe7a4d3f3ab2eff88ull, 0x49570fd80ee4a3a4ull,
                              0xc4204edb78ae6105ull, 0x26cac112ae57845dull, 0x8c2b43b530a3f9d2ull,
                              0x91be04d8b6f933bcull, 0xeeee23552089f842ull};
  for (u32 round = 0; round < CountOf(RECORDED); round++)
    EXPECT_EQ(RunRound(round), RECORDED[round]) << "round " << round;
}

} // namespace
