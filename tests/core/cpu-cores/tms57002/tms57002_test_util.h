// Instruction encoder and host-port loaders for the TMS57002 tests. Programs are
// tables of 24-bit words; the loaders feed them through the host port as a board does.
#pragma once

#include "core/cpu-cores/tms57002.h"

#include "common/types.h"

#include <initializer_list>
#include <memory>
#include <vector>

namespace Tms {

// Addressing bits 7-10 of a word, as a 4-bit value (bit 7 = 1 ... bit 10 = 8).
enum Addr : u32
{
  A_CCA = 0x0,         // C via CA, D via ID, no steps
  A_DID_INC = 0x1,     // D via ID, ID += 1; C via CA
  A_DDIR = 0x2,        // D direct; C via CA
  A_CCA_INC = 0x4,     // C via CA, CA += 1; D via ID (bit 10 clear)
  A_CCA_DID_INC = 0x5, // both via registers, both step
  A_B10 = 0x8,         // C via CA, D via ID, no steps (bit 10 set)
  A_B10_CCA_INC = 0x9, // C via CA, CA += 1
  A_CDIR = 0xa,        // C direct; D via ID
  A_B10_DID_INC = 0xc, // D via ID, ID += 1
};

// Category-1/2 word: cat1 in bits 18-23, cat2 in bits 11-17. Bit 7 is both an
// addressing bit and the top bit of the operand.
constexpr u32 Word(u32 cat1, u32 cat2, u32 addr = 0, u32 operand = 0)
{
  return (cat1 << 18) | (cat2 << 11) | ((addr & 0xf) << 7) | (operand & 0xff);
}

// Category-3 word: k in bits 14-17.
constexpr u32 Cat3(u32 k, u32 operand = 0)
{
  return 0xfc0000 | (k << 14) | (operand & 0xff);
}

constexpr u32 NOP = 0;
constexpr u32 IDLE = Cat3(1);               // IDLE
constexpr u32 Rpt(u32 n) { return Cat3(2, n); }   // RPT n
constexpr u32 LdCa(u32 v) { return Cat3(3, v); }  // LCA v
constexpr u32 LdId(u32 v) { return Cat3(4, v); }  // LID v
constexpr u32 Bra(u32 t) { return Cat3(9, t); }   // B t
constexpr u32 Bgz(u32 t) { return Cat3(10, t); }  // BGZ t
constexpr u32 Blz(u32 t) { return Cat3(11, t); }  // BLZ t
constexpr u32 Bnz(u32 t) { return Cat3(12, t); }  // BNZ t
constexpr u32 Bov(u32 t) { return Cat3(15, t); }  // BOV t

inline std::unique_ptr<TMS57002> MakeDsp()
{
  auto dsp = std::make_unique<TMS57002>();
  dsp->Reset();
  dsp->SetResetLine(1);
  return dsp;
}

inline void WriteBytes(TMS57002& dsp, u32 value, u32 count)
{
  for (u32 i = 0; i < count; i++)
    dsp.WriteHostData(static_cast<u8>(value >> (8 * (count - 1 - i))));
}

// Coefficients straight into memory from address 0, then ST0, ST1 and the program.
inline void LoadProgram(TMS57002& dsp, u32 st0, u32 st1, const std::vector<u32>& program,
                        const std::vector<u32>& coefs = {})
{
  dsp.SetCoefficientLoadLine(true);
  dsp.SetProgramLoadLine(true);
  for (u32 c : coefs)
    WriteBytes(dsp, c, 4);
  dsp.SetCoefficientLoadLine(false);
  WriteBytes(dsp, st0, 3);
  WriteBytes(dsp, st1, 3);
  for (u32 w : program)
    WriteBytes(dsp, w, 3);
  dsp.SetProgramLoadLine(false);
}

// Host update of one coefficient through the queue.
inline void QueueUpdate(TMS57002& dsp, u8 address, u32 value)
{
  dsp.SetCoefficientLoadLine(true);
  dsp.WriteHostData(address);
  WriteBytes(dsp, value, 4);
  dsp.SetCoefficientLoadLine(false);
}

// Ids of the chain from op `first` up to and including its first end op.
inline std::vector<u32> ChainFrom(const TMS57002& dsp, s32 first)
{
  std::vector<u32> ids;
  for (s32 op = first; op >= 0; op = dsp.m_ops[op].next)
  {
    ids.push_back(dsp.m_ops[op].id);
    if (dsp.m_ops[op].id < 4)
      break;
  }
  return ids;
}

// Loads the words followed by IDLE, syncs (BA0 and BA1 held at 0), lets `setup`
// poke the state, then runs exactly the given words.
template<typename Setup>
void RunWords(TMS57002& dsp, u32 st1, std::vector<u32> words, Setup&& setup, u32 st0 = TMS57002::ST0_HOLD_BASES)
{
  const s32 count = static_cast<s32>(words.size());
  words.push_back(IDLE);
  LoadProgram(dsp, st0, st1, words);
  dsp.Sync();
  setup(dsp);
  dsp.Execute(count);
}

// One sample period as the boards run it.
inline void RunPeriod(TMS57002& dsp, s32 cycles = 384)
{
  dsp.Sync();
  dsp.Execute(cycles);
}

} // namespace Tms
