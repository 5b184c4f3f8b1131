// QSound DSP, high-level: 16 PCM voices and 3 ADPCM channels panned into a stereo pair, with an
// echo, four FIR filters and four short delay lines, one frame per 2,496 DSP clocks. The owning
// board reaches the data latch, the register map and the ready flag directly.
//
// Register map (register number -> DSP word; every other number is empty). The voice and pan
// registers follow the chip:
//   0x00-0x7F  eight per voice v = reg / 8, in the order of VoiceWord; word 0 of slot k holds the
//              bank of voice k - 1 (slot 0 that of voice 15)
//   0x80-0x8F  pan of voice 0-15: 0x110 left, 0x120 centre, 0x130 right
// The rest are our own numbers:
//   0x90-0x92  pan of ADPCM channel 0-2, as the voices'
//   0x93       echo feedback
//   0x94       echo length
//   0xA0-0xB7  ADPCM channel c = (reg - 0xA0) / 8, words 0-4: start, end, bank, volume, key
//   0xC0-0xC3  delay-line delay 0-3
//   0xC4-0xC7  delay-line volume 0-3
//   0xC8-0xCB  FIR table position 0-3
//
// Voices have no key: every voice plays all the time and is silent at volume 0. A sample is the
// signed byte at bank (bits 16-23) : address of the sample ROM, masked. Each frame the voice's
// address and 16-bit phase move on by its rate (4.12: 0x1000 is one sample per frame), and an
// address that reaches the end goes back by the loop length. Volume is signed, 0x2000 unity.
//
// The chip's internal ROM tables are not public; these stand in for them:
//  - pan: constant power over 0x110..0x130 (cos/sin of a quarter turn), centre -3 dB per side;
//  - FIR filters: one unity tap, so they pass the signal through;
//  - ADPCM: step 16, then max(step + 1, step * 11 / 10), 80 steps, with the index moves
//    -1, -1, -1, -1, 2, 4, 6, 8 by the nibble's magnitude;
//  - echo feedback: linear in its register (value / 32,768).
// ADPCM: writing key 1 starts at start with a cleared decoder (the DSP then sets key 2); one
// nibble per frame, high nibble first, until address reaches end, which clears the key.
// Each register write (the board clears the ready flag) starts a command sequence of
// UPDATE_FRAMES frames that re-derives the echo end, delay-line read positions and filter taps,
// then sets the ready flag; after a reset the first sequence takes BOOT_FRAMES.
// Output: the panned channels (dry) and the echo output (wet) pass filters 0/1 (dry left/right)
// and 2/3 (wet left/right), then delay lines of the same numbers, and are summed per side.
#pragma once

#include "common/types.h"

#include <array>

class Error;
class StateWrapper;

namespace QSoundDSP {

constexpr u32 CLOCKS_PER_FRAME = 2496;
constexpr u32 NUM_VOICES = 16;
constexpr u32 NUM_ADPCM = 3;
constexpr u32 NUM_CHANNELS = NUM_VOICES + NUM_ADPCM;
constexpr u32 ECHO_SAMPLES = 1024;
constexpr u32 NUM_FILTERS = 4;
constexpr u32 FIR_TAPS = 95;
constexpr u32 NUM_DELAY_LINES = 4;
constexpr u32 DELAY_SAMPLES = 51;
constexpr u32 NUM_REGISTERS = 256;
constexpr u32 ADPCM_STEPS = 80;

constexpr u16 PAN_LEFT = 0x110;
constexpr u16 PAN_CENTRE = 0x120;
constexpr u16 PAN_RIGHT = 0x130;
constexpr u32 PAN_STEPS = PAN_RIGHT - PAN_LEFT + 1;
constexpr s16 VOICE_UNITY_VOLUME = 0x2000;
constexpr u16 VOICE_BANK_MASK = 0x00FF; // games also set bit 15
constexpr u16 UNITY_VOLUME = 0x4000;    // ADPCM channels and delay lines, 1.14
constexpr u16 ADPCM_KEY_START = 1;
constexpr u16 ADPCM_KEY_PLAYING = 2;

constexpr u8 REG_VOICE_BASE = 0x00;
constexpr u8 REG_PAN_BASE = 0x80;
constexpr u8 REG_ECHO_FEEDBACK = 0x93;
constexpr u8 REG_ECHO_LENGTH = 0x94;
constexpr u8 REG_ADPCM_BASE = 0xA0;
constexpr u8 REG_DELAY_BASE = 0xC0;
constexpr u8 REG_DELAY_VOLUME_BASE = 0xC4;
constexpr u8 REG_FIR_TABLE_BASE = 0xC8;

// The eight registers of a voice slot, as the chip orders them.
enum VoiceWord : u8
{
  VOICE_BANK,    // the bank of the previous voice (the bank-slot rule: see VoiceRegister)
  VOICE_ADDRESS, // also the playing position
  VOICE_RATE,
  VOICE_PHASE, // the fraction below the address
  VOICE_LOOP,
  VOICE_END,
  VOICE_VOLUME,
  VOICE_SPARE, // stored, no effect
};

// The register of a voice's word: a voice's bank is in the next slot.
constexpr u8 VoiceRegister(u32 voice, VoiceWord word)
{
  const u32 slot = (word == VOICE_BANK) ? (voice + 1) % NUM_VOICES : voice;
  return static_cast<u8>(REG_VOICE_BASE + slot * 8 + word);
}

enum ADPCMWord : u8
{
  ADPCM_START,
  ADPCM_END,
  ADPCM_BANK,
  ADPCM_VOLUME,
  ADPCM_KEY,
  ADPCM_ADDRESS,
  ADPCM_SIGNAL,
  ADPCM_STEP, // step index in bits 0-7, bit 8 set when the low nibble is next
};

enum Sequence : u16
{
  SEQUENCE_BOOT = 0,
  SEQUENCE_RUN = 1,
  SEQUENCE_WAIT = 2,
};

constexpr u32 BOOT_FRAMES = 16;
constexpr u32 UPDATE_FRAMES = 2;

// Each record is eight 16-bit words: a voice slot's registers (VoiceWord) or an ADPCM channel's
// (ADPCMWord).
using Record = std::array<u16, 8>;

struct Echo
{
  u16 end_position;
  s16 feedback;
  u16 length;
  s16 last_sample;
  std::array<s16, ECHO_SAMPLES> line;
  u16 position;
};

struct FIRFilter
{
  u32 tap_count;
  u32 delay_position;
  u16 table_position;
  std::array<s16, FIR_TAPS> taps; // 1.14: 0x4000 is unity
  std::array<s16, FIR_TAPS> delay;
};

struct DelayLine
{
  u16 delay;
  u16 volume;
  u16 write_position;
  u16 read_position;
  std::array<s16, DELAY_SAMPLES> samples;
};

// Everything the DSP saves, in save order.
struct State
{
  u16 data_latch;
  std::array<s16, 2> output;
  std::array<Record, NUM_VOICES> voices; // the voice slots, register 0x00 first
  std::array<Record, NUM_ADPCM> adpcm;
  std::array<u16, NUM_CHANNELS> pan;
  std::array<s16, NUM_CHANNELS> channel_output;
  Echo echo;
  std::array<FIRFilter, NUM_FILTERS> filters;
  std::array<DelayLine, NUM_DELAY_LINES> delay_lines;
  u16 sequence;
  u16 next_sequence;
  u16 delay_update;
  u32 sequence_counter;
  u32 ready_flag;
};

struct Context
{
  State state{};

  // Set by the owner; not saved.
  const u8* sample_rom = nullptr;
  u32 sample_mask = 0;

  // Built by Initialize; points into `state`, so a context is never copied or moved once built.
  std::array<u16*, NUM_REGISTERS> register_map{};
  std::array<std::array<s32, PAN_STEPS>, 2> pan_table{}; // 1.15 gains from PAN_LEFT, left then right
};

const char* GetName();
const char* GetRevision();

// Clears the state, builds the register map and pan tables; returns the frame rate.
u32 Initialize(Context* ctx, u32 clock);

// One stereo frame.
void RenderFrame(Context* ctx, s16* left, s16* right);

// Frames into two arrays of `count` samples each.
void Render(Context* ctx, s16* left, s16* right, u32 count);

const std::array<u16, ADPCM_STEPS>& ADPCMStepTable();
constexpr std::array<s8, 8> ADPCM_INDEX_MOVES = {-1, -1, -1, -1, 2, 4, 6, 8};

// Saves `state`, or loads into it. A load holding a value the DSP never reaches (a position past
// its buffer, a sequence or counter out of range), or that runs short, fails with `error`, and
// `state` then holds what was read so far: load into a copy.
bool DoState(StateWrapper& sw, State* state, Error* error);

} // namespace QSoundDSP
