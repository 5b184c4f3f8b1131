// QSound DSP, high-level: 16 PCM voices and 3 ADPCM channels panned into a stereo pair, with an
// echo, four FIR filters and four short delay lines, one frame per 2,496 DSP clocks. The owning
// board reaches the data latch, the register map and the ready flag directly.
//
// The chip's internal ROM tables are not public; these stand in for them:
//  - pan: constant power over 0..PAN_MAX (cos/sin of a quarter turn), centre -3 dB per side;
//  - FIR filters: one unity tap, so they pass the signal through;
//  - ADPCM: step 16, then max(step + 1, step * 11 / 10), 80 steps, with the index moves
//    -1, -1, -1, -1, 2, 4, 6, 8 by the nibble's magnitude;
//  - echo feedback: linear in its register (value / 32,768).
//
// Register map (register number -> DSP word; every other number is empty):
//   0x00-0x7F  voice v = reg / 8, word reg % 8: bank, address, pitch, phase, loop, end, volume, key
//   0x80-0x92  pan of channel 0-18 (voices 0-15, then ADPCM channels 0-2)
//   0x93       echo feedback
//   0x94       echo length
//   0xA0-0xB7  ADPCM channel c = (reg - 0xA0) / 8, words 0-4: start, end, bank, volume, key
//   0xC0-0xC3  delay-line delay 0-3
//   0xC4-0xC7  delay-line volume 0-3
//   0xC8-0xCB  FIR table position 0-3
//
// Voices: a sample is the signed byte at (bank << 16) | address of the sample ROM, masked. Each
// frame the voice plays while its key word is not zero, then phase += pitch (4.12: 0x1000 is one
// sample per frame) and address += phase >> 12. Reaching end jumps back by loop, or with loop 0
// clears the key. Volume 0x4000 is unity.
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

constexpr u16 PAN_MAX = 64;
constexpr u16 PAN_CENTRE = PAN_MAX / 2;
constexpr u16 UNITY_VOLUME = 0x4000;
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

enum VoiceWord : u8
{
  VOICE_BANK,
  VOICE_ADDRESS,
  VOICE_PITCH,
  VOICE_PHASE,
  VOICE_LOOP,
  VOICE_END,
  VOICE_VOLUME,
  VOICE_KEY,
};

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

// Each record is eight 16-bit words in the order of VoiceWord / ADPCMWord.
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
  std::array<Record, NUM_VOICES> voices;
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
  std::array<std::array<s32, PAN_MAX + 1>, 2> pan_table{}; // 1.15 gains, left then right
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

// Saves or loads the DSP words (no marker). A load whose filter, echo or delay-line positions
// are out of range, or that runs short, returns false and leaves the DSP unchanged.
bool DoState(StateWrapper& sw, Context* ctx);

} // namespace QSoundDSP
