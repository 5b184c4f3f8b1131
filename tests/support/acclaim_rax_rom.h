// Synthetic Acclaim RAX ROMs: boot code in words 0-31 that loads a main program by BDMA and jumps
// to it, with the IRQ2 vector pointing at the main program's command handler.
#pragma once

#include "support/adsp2181_encoder.h"

#include "common/types.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <numbers>
#include <span>
#include <vector>

namespace TestSupport {

inline constexpr size_t RAX_ROM_SIZE = 0x800000;
// Where the boot code's BDMA puts the main program: ROM byte 0x60 on to program memory 0x30.
inline constexpr u16 RAX_MAIN_AT = 0x30;
inline constexpr u32 RAX_MAIN_OFFSET = 0x60;

// Adds words to a program (one at a time: GCC 12 misreads a range insert here).
inline void AppendDsp(std::vector<u32>& code, std::initializer_list<u32> words)
{
  for (u32 w : words)
    code.push_back(w);
}

// 24-bit words, most significant byte first, as the boot load and BDMA type 0 read them.
inline void PutDspWords(std::vector<u8>& rom, u32 offset, std::span<const u32> words)
{
  for (u32 w : words)
  {
    rom[offset++] = static_cast<u8>(w >> 16);
    rom[offset++] = static_cast<u8>(w >> 8);
    rom[offset++] = static_cast<u8>(w);
  }
}

// 16-bit words, most significant byte first, as BDMA type 1 reads them.
inline void PutDspData(std::vector<u8>& rom, u32 offset, std::span<const s16> words)
{
  for (s16 w : words)
  {
    rom[offset++] = static_cast<u8>(static_cast<u16>(w) >> 8);
    rom[offset++] = static_cast<u8>(w);
  }
}

inline constexpr u32 StoreAX0(u16 address)
{
  return Dsp::DmDirectWrite(Dsp::G_DATA, Dsp::R::AX0, address);
}

// Boot code: load the main program by BDMA type 0, sleep until the BDMA interrupt, jump to it.
inline std::vector<u32> RAXBootProgram(u32 main_words, u16 irq2_handler)
{
  using namespace Dsp;
  std::vector<u32> boot(32, Nop());
  boot[0x00] = Jump(0x08);
  boot[0x04] = Jump(irq2_handler);
  const u32 code[] = {LoadData(R::AX0, RAX_MAIN_AT),
                      StoreAX0(0x3FE1),
                      LoadData(R::AX0, RAX_MAIN_OFFSET),
                      StoreAX0(0x3FE2),
                      LoadData(R::AX0, 0x0000), // type 0, page 0
                      StoreAX0(0x3FE3),
                      LoadReg(G_MISC, IMASK, ADSP2181::INT_BDMA),
                      LoadData(R::AX0, static_cast<u16>(main_words)),
                      StoreAX0(0x3FE4),
                      Idle(),
                      Jump(RAX_MAIN_AT)};
  std::copy(std::begin(code), std::end(code), boot.begin() + 0x08);
  boot[0x1C] = Rti(); // the BDMA vector
  return boot;
}

inline std::vector<u8> MakeRAXROM(const std::vector<u32>& main, u16 irq2_handler)
{
  std::vector<u8> rom(RAX_ROM_SIZE, 0);
  PutDspWords(rom, 0, RAXBootProgram(static_cast<u32>(main.size()), irq2_handler));
  PutDspWords(rom, RAX_MAIN_OFFSET, main);
  return rom;
}

// A BDMA of `words` words of `type` from ROM byte `source` to `internal`, then a poll of the word
// count until it reads 0. `code` is placed at program address `code_at`.
inline void AppendRAXBDMAWait(std::vector<u32>& code, u32 code_at, u16 internal, u32 source, u16 type, u16 words)
{
  using namespace Dsp;
  AppendDsp(code, {LoadData(R::AX0, internal), StoreAX0(0x3FE1), LoadData(R::AX0, source & 0x3FFF),
                           StoreAX0(0x3FE2), LoadData(R::AX0, static_cast<u16>(((source >> 14) << 8) | type)),
                           StoreAX0(0x3FE3), LoadData(R::AX0, words), StoreAX0(0x3FE4)});
  const u32 poll = code_at + static_cast<u32>(code.size());
  AppendDsp(code, {DmDirectRead(G_DATA, R::AY0, 0x3FE4), AluMac(ALU_PASS_Y, 0, 0), Jump(poll, NE)});
}

// Starts the SPORT0 transmit autobuffer over `length` words at `buffer` through I0 and M1 = 1:
// serial clock divisor, autobuffer and system control, then the first word sent by hand.
inline void AppendRAXAutobufferStart(std::vector<u32>& code, u16 buffer, u16 length, u16 sclkdiv)
{
  using namespace Dsp;
  AppendDsp(code, {LoadReg(G_DAG1, IReg(0), buffer), LoadReg(G_DAG1, MReg(1), 1),
                           LoadReg(G_DAG1, LReg(0), length), LoadData(R::AX0, sclkdiv), StoreAX0(0x3FF5),
                           LoadData(R::AX0, 0x0082), StoreAX0(0x3FF3), LoadData(R::AX0, 0x1000), StoreAX0(0x3FFF),
                           DmRead(R::AX0, 0, 1), RegMove(G_MISC, TX0, G_DATA, R::AX0)});
}

// The tone ROM: sleep with IRQ2 enabled; command 1 loads 40 stereo frames of a sine (amplitude
// 10,000) into the external overlay by BDMA, waits for the word count to clear, starts the SPORT0
// autobuffer over them at 16.67 MHz / 416 frames per second (about 1 kHz) and answers on port 3.
inline constexpr u32 RAX_TONE_OFFSET = 0x10000;
inline constexpr u32 RAX_TONE_FRAMES = 40;
inline constexpr u16 RAX_TONE_SCLKDIV = 25;
inline constexpr u32 RAX_TONE_RATE = 16670000 / (16 * RAX_TONE_SCLKDIV + 16);
inline constexpr double RAX_TONE_AMPLITUDE = 10000.0;

inline std::vector<u8> MakeRAXToneROM()
{
  using namespace Dsp;
  std::vector<u32> code = {LoadReg(G_MISC, IMASK, ADSP2181::INT_IRQ2), Idle(), Jump(RAX_MAIN_AT + 1)};
  const u16 handler = static_cast<u16>(RAX_MAIN_AT + code.size());
  AppendDsp(code, {IoRead(R::AX0, 3), LoadData(R::AY0, 1), AluMac(ALU_SUB, 0, 0)});
  const size_t skip = code.size();
  code.push_back(0); // patched: IF NE JUMP done
  code.push_back(LoadReg(G_DAG1, DMOVLAY, 1));
  AppendRAXBDMAWait(code, RAX_MAIN_AT, 0, RAX_TONE_OFFSET, 1, RAX_TONE_FRAMES * 2);
  AppendRAXAutobufferStart(code, 0, RAX_TONE_FRAMES * 2, RAX_TONE_SCLKDIV);
  code.push_back(IoWrite(R::AX0, 3));
  code[skip] = Jump(RAX_MAIN_AT + static_cast<u32>(code.size()), NE);
  code.push_back(Rti());

  std::vector<u8> rom = MakeRAXROM(code, handler);
  std::vector<s16> table;
  for (u32 k = 0; k < RAX_TONE_FRAMES; k++)
  {
    const s16 v =
      static_cast<s16>(std::lround(RAX_TONE_AMPLITUDE * std::sin(2.0 * std::numbers::pi * k / RAX_TONE_FRAMES)));
    table.insert(table.end(), {v, v});
  }
  PutDspData(rom, RAX_TONE_OFFSET, table);
  return rom;
}

} // namespace TestSupport
