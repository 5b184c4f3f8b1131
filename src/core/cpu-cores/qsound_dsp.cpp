// The QSound DSP: its voices, ADPCM decoders, echo, filters and delay lines, its command sequence
// and its save-state words.
#include "core/cpu-cores/qsound_dsp.h"

#include "common/error.h"
#include "common/state_wrapper.h"

#include <algorithm>
#include <cmath>

namespace QSoundDSP {

namespace {

// Renders one stereo frame at a time: StepSequence runs first, then the voices and ADPCM decoders
// are panned into a dry pair, whose mono mix feeds the echo. Dry and echo signals then pass
// through their own filters and delay lines before the final sum. Everything works on one State,
// which registers reach through a table of pointers. Lengths and delays written there take effect
// only when a command sequence ends in ApplyUpdate. Initialize has to run before the first frame,
// and DoState saves or restores the State in place.
constexpr s16 UNITY_TAP = 0x4000;

constexpr std::array<u16, ADPCM_STEPS> BuildStepTable()
{
  std::array<u16, ADPCM_STEPS> steps{};
  // Grows by about a tenth per entry in whole numbers: 16, 17, 18, 19, 20, 22, 24.
  u32 step = 16;
  for (u16& entry : steps)
  {
    entry = static_cast<u16>(step);
    step = std::max(step + 1, step * 11 / 10);
  }
  return steps;
}

constexpr std::array<u16, ADPCM_STEPS> ADPCM_STEP_TABLE = BuildStepTable();

s16 Clamp16(s32 value)
{
  return static_cast<s16>(std::clamp<s32>(value, -32768, 32767));
}

// Volume is unsigned with 0x4000 as unity, so 0x8000 doubles the sample and the result can exceed
// 16 bits. A 16-bit sample times the largest volume still fits s32.
s32 Scale14(s32 sample, u16 volume)
{
  return (sample * static_cast<s32>(volume)) >> 14;
}

// The chip takes its tap sets from internal ROM; ours holds a single pass-through set.
void LoadTaps(FIRFilter& filter)
{
  filter.taps.fill(0);
  filter.taps[0] = UNITY_TAP;
  filter.tap_count = 1;
}

// The parameters the DSP derives from its registers at the end of a command sequence.
void ApplyUpdate(State& s)
{
  Echo& echo = s.echo;
  // Length 0 counts as 1 and an excessive length is cut to the buffer, so the end is a valid
  // index. A shortened line can leave the position past its new end, hence the restart at 0.
  echo.end_position = static_cast<u16>(std::clamp<u32>(echo.length, 1, ECHO_SAMPLES) - 1);
  if (echo.position > echo.end_position)
    echo.position = 0;

  for (DelayLine& line : s.delay_lines)
  {
    const u32 delay = std::min<u32>(line.delay, DELAY_SAMPLES - 1);
    // Adding DELAY_SAMPLES first keeps the unsigned subtraction from going below zero: write
    // position 5 with delay 10 reads at DELAY_SAMPLES - 5. Delay 0 makes both positions equal.
    line.read_position = static_cast<u16>((line.write_position + DELAY_SAMPLES - delay) % DELAY_SAMPLES);
  }

  for (FIRFilter& filter : s.filters)
    LoadTaps(filter);
}

// A register write clears the ready flag; the DSP answers after its command sequence.
void StepSequence(State& s)
{
  // Only a running or booting DSP starts a sequence. A flag cleared during the wait does not
  // restart the count; ApplyUpdate reads the registers when the wait ends and so picks up later
  // writes too.
  if (s.sequence == SEQUENCE_BOOT || (s.sequence == SEQUENCE_RUN && s.ready_flag == 0))
  {
    s.sequence_counter = (s.sequence == SEQUENCE_BOOT) ? BOOT_FRAMES : UPDATE_FRAMES;
    s.next_sequence = SEQUENCE_RUN;
    s.delay_update = 1;
    s.sequence = SEQUENCE_WAIT;
  }
  if (s.sequence != SEQUENCE_WAIT)
  {
    s.sequence = SEQUENCE_RUN;
    return;
  }

  // The call that starts the wait also counts as its first frame, so a count of 1 would finish at
  // once.
  if (s.sequence_counter > 0)
    s.sequence_counter--;
  if (s.sequence_counter > 0)
    return;
  if (s.delay_update != 0)
    ApplyUpdate(s);
  s.delay_update = 0;
  // Staying in the wait state with a spent counter would set the ready flag again each frame and
  // hide new writes, so that value is replaced by the run state.
  s.sequence = (s.next_sequence == SEQUENCE_WAIT) ? u16{SEQUENCE_RUN} : s.next_sequence;
  s.ready_flag = 1;
}

u8 ReadSample(const Context* ctx, u16 bank, u16 address)
{
  if (!ctx->sample_rom)
    return 0;
  // The bank supplies the bits above the 16-bit address, and the mask wraps the result into the
  // ROM.
  return ctx->sample_rom[((static_cast<u32>(bank) << 16) | address) & ctx->sample_mask];
}

// A voice's bank sits in the record of the voice after it, and the last voice takes its bank from
// record 0.
u16 VoiceBank(const State& s, u32 voice)
{
  return s.voices[(voice + 1) % NUM_VOICES][VOICE_BANK] & VOICE_BANK_MASK;
}

// Plays the sample at the voice's address, then moves the address and phase on by the rate.
s16 RenderVoice(const Context* ctx, Record& r, u16 bank)
{
  const s32 sample = static_cast<s8>(ReadSample(ctx, bank, r[VOICE_ADDRESS])) * 256;
  const s32 volume = static_cast<s16>(r[VOICE_VOLUME]);
  // Volume is signed here and 0x2000 is unity: 0x1000 halves the sample, and a negative volume
  // inverts it.
  const s16 out = Clamp16((sample * volume) >> 13);

  // Address and phase form one 16.16 position. Rate 0x1000 shifted by 4 is 0x10000, exactly one
  // sample per frame; 0x0800 plays each sample twice. Overflow wraps the address within its bank.
  const u32 position = ((static_cast<u32>(r[VOICE_ADDRESS]) << 16) | r[VOICE_PHASE]) + (u32{r[VOICE_RATE]} << 4);
  u16 address = static_cast<u16>(position >> 16);
  // The end is exclusive, and subtracting the loop length keeps any overshoot: end 0x1000, loop
  // 0x400 and address 0x1002 give 0x0C02. The phase is untouched, so the pitch holds across the
  // loop.
  if (address >= r[VOICE_END])
    address = static_cast<u16>(address - r[VOICE_LOOP]);
  r[VOICE_ADDRESS] = address;
  r[VOICE_PHASE] = static_cast<u16>(position);
  return out;
}

s16 RenderADPCM(const Context* ctx, Record& r)
{
  if (r[ADPCM_KEY] == 0)
    return 0;
  // A start request resets the decoder and then falls through, so the first nibble is heard in
  // this same frame.
  if (r[ADPCM_KEY] == ADPCM_KEY_START)
  {
    r[ADPCM_ADDRESS] = r[ADPCM_START];
    r[ADPCM_SIGNAL] = 0;
    r[ADPCM_STEP] = 0;
    r[ADPCM_KEY] = ADPCM_KEY_PLAYING;
  }
  // The end is exclusive and tested for equality only, before the byte is read. Equal start and
  // end addresses therefore stop the channel without a sound.
  if (r[ADPCM_ADDRESS] == r[ADPCM_END])
  {
    r[ADPCM_KEY] = 0;
    return 0;
  }

  const u8 byte = ReadSample(ctx, r[ADPCM_BANK], r[ADPCM_ADDRESS]);
  // The low eight bits of the step word hold the table index and bit 8 tells which nibble is next.
  // The high nibble is played first.
  const bool low = (r[ADPCM_STEP] & 0x100) != 0;
  const u8 nibble = low ? (byte & 0x0F) : (byte >> 4);
  const u32 index = std::min<u32>(r[ADPCM_STEP] & 0xFF, ADPCM_STEPS - 1);
  const u32 magnitude = nibble & 7;
  // The three magnitude bits scale the step by odd eighths and bit 3 is the sign. With step 16,
  // nibble 3 adds 16 * 7 / 8 = 14 and nibble 0xB subtracts 14.
  const s32 diff = static_cast<s32>(ADPCM_STEP_TABLE[index] * (2 * magnitude + 1) / 8);
  const s32 previous = static_cast<s16>(r[ADPCM_SIGNAL]);
  const s16 signal = Clamp16((nibble & 8) ? previous - diff : previous + diff);
  const s32 next_index = std::clamp<s32>(static_cast<s32>(index) + ADPCM_INDEX_MOVES[magnitude], 0, ADPCM_STEPS - 1);

  r[ADPCM_SIGNAL] = static_cast<u16>(signal);
  // Flips the nibble flag while storing the new index. The address moves on only after the low
  // nibble, so one byte lasts two frames.
  r[ADPCM_STEP] = static_cast<u16>(next_index | (low ? 0 : 0x100));
  if (low)
    r[ADPCM_ADDRESS]++;
  // Volume shapes the output alone; the stored signal stays unscaled because the next nibble
  // builds on it.
  return Clamp16(Scale14(signal, r[ADPCM_VOLUME]));
}

s16 RunEcho(Echo& echo, s16 input)
{
  const s16 out = echo.line[echo.position];
  // The slot's old sample is read before this overwrites it, which makes the delay as long as the
  // ring. Feedback scales the input too: at 0x4000 an input of 1000 is stored as 500, returns one
  // lap later, and comes back as 250 the lap after. Feedback 0 silences the echo.
  echo.line[echo.position] = Clamp16(((static_cast<s32>(input) + out) * echo.feedback) >> 15);
  echo.last_sample = out;
  echo.position = (echo.position >= echo.end_position || echo.position >= ECHO_SAMPLES - 1) ? 0 : echo.position + 1;
  return out;
}

s16 RunFilter(FIRFilter& filter, s16 input)
{
  const u32 position = filter.delay_position;
  filter.delay[position] = input;
  // Several full-scale products can exceed 32 bits, so the sum is kept in 64 and clamped before it
  // is narrowed.
  s64 acc = 0;
  const u32 taps = std::min<u32>(filter.tap_count, FIR_TAPS);
  // Tap k weighs the input from k frames ago. Adding FIR_TAPS keeps the index from going below
  // zero when the ring has just wrapped.
  for (u32 k = 0; k < taps; k++)
    acc += filter.taps[k] * filter.delay[(position + FIR_TAPS - k) % FIR_TAPS];
  filter.delay_position = (position + 1 == FIR_TAPS) ? 0 : position + 1;
  return Clamp16(static_cast<s32>(std::clamp<s64>(acc >> 14, -32768, 32767)));
}

s32 RunDelayLine(DelayLine& line, s16 input)
{
  // Writing comes before reading so that a delay of 0 returns this frame's input. Both positions
  // then advance together, keeping their distance until the next ApplyUpdate.
  line.samples[line.write_position] = input;
  const s32 out = Scale14(line.samples[line.read_position], line.volume);
  line.write_position = static_cast<u16>((line.write_position + 1) % DELAY_SAMPLES);
  line.read_position = static_cast<u16>((line.read_position + 1) % DELAY_SAMPLES);
  return out;
}

// The map holds pointers into this context's own state, so it must be rebuilt if the context is
// copied or moved. Entries without a register stay null.
void BuildRegisterMap(Context* ctx)
{
  State& s = ctx->state;
  auto& map = ctx->register_map;
  map.fill(nullptr);
  for (u32 v = 0; v < NUM_VOICES; v++)
  {
    for (u32 w = 0; w < s.voices[v].size(); w++)
      map[REG_VOICE_BASE + v * 8 + w] = &s.voices[v][w];
  }
  for (u32 c = 0; c < NUM_CHANNELS; c++)
    map[REG_PAN_BASE + c] = &s.pan[c];
  map[REG_ECHO_FEEDBACK] = reinterpret_cast<u16*>(&s.echo.feedback);
  map[REG_ECHO_LENGTH] = &s.echo.length;
  for (u32 c = 0; c < NUM_ADPCM; c++)
  {
    // Only the words from ADPCM_START to ADPCM_KEY get a register, so the order of those constants
    // decides what can be written.
    for (u32 w = ADPCM_START; w <= ADPCM_KEY; w++)
      map[REG_ADPCM_BASE + c * 8 + w] = &s.adpcm[c][w];
  }
  for (u32 i = 0; i < NUM_DELAY_LINES; i++)
  {
    map[REG_DELAY_BASE + i] = &s.delay_lines[i].delay;
    map[REG_DELAY_VOLUME_BASE + i] = &s.delay_lines[i].volume;
  }
  for (u32 i = 0; i < NUM_FILTERS; i++)
    map[REG_FIR_TABLE_BASE + i] = &s.filters[i].table_position;
}

// Sine and cosine keep the combined power constant across the pan range: full left is 32768 and 0,
// midway about 23170 on both sides. 32768 does not fit s16, hence the s32 entries.
void BuildPanTables(Context* ctx)
{
  for (u32 p = 0; p < PAN_STEPS; p++)
  {
    const double angle = (M_PI / 2) * p / (PAN_STEPS - 1);
    ctx->pan_table[0][p] = static_cast<s32>(std::lround(std::cos(angle) * 32768.0));
    ctx->pan_table[1][p] = static_cast<s32>(std::lround(std::sin(angle) * 32768.0));
  }
}

// Out-of-range pan words are pinned to the nearest side, which keeps the table index valid for
// whatever a register holds.
u32 PanIndex(u16 pan)
{
  return std::clamp<u16>(pan, PAN_LEFT, PAN_RIGHT) - PAN_LEFT;
}

void DoFIRFilter(StateWrapper& sw, FIRFilter& filter)
{
  sw.Do(&filter.tap_count);
  sw.Do(&filter.delay_position);
  sw.Do(&filter.table_position);
  sw.DoArray(filter.taps.data(), filter.taps.size());
  sw.DoArray(filter.delay.data(), filter.delay.size());
}

void DoDelayLine(StateWrapper& sw, DelayLine& line)
{
  for (u16* word : {&line.delay, &line.volume, &line.write_position, &line.read_position})
    sw.Do(word);
  sw.DoArray(line.samples.data(), line.samples.size());
}

// The order of these calls is the save layout, for reading and writing alike; moving, adding or
// removing one makes older states unreadable. The register map needs no saving, since fields are
// filled in place and its pointers stay valid.
void DoFields(StateWrapper& sw, State& s)
{
  sw.Do(&s.data_latch);
  sw.DoArray(s.output.data(), s.output.size());
  for (Record& voice : s.voices)
    sw.DoArray(voice.data(), voice.size());
  for (Record& channel : s.adpcm)
    sw.DoArray(channel.data(), channel.size());
  sw.DoArray(s.pan.data(), s.pan.size());
  sw.DoArray(s.channel_output.data(), s.channel_output.size());
  sw.Do(&s.echo.end_position);
  sw.Do(&s.echo.feedback);
  sw.Do(&s.echo.length);
  sw.Do(&s.echo.last_sample);
  sw.DoArray(s.echo.line.data(), s.echo.line.size());
  sw.Do(&s.echo.position);
  for (FIRFilter& filter : s.filters)
    DoFIRFilter(sw, filter);
  for (DelayLine& line : s.delay_lines)
    DoDelayLine(sw, line);
  for (u16* word : {&s.sequence, &s.next_sequence, &s.delay_update})
    sw.Do(word);
  sw.Do(&s.sequence_counter);
  sw.Do(&s.ready_flag);
}

// What the DSP itself keeps in range: the positions that index its buffers, its sequence and the
// words of the ADPCM decoders.
bool CheckReach(const State& s, Error* error)
{
  // Pan words and voice addresses are left out because they are clamped or masked at the point of
  // use. These positions index arrays directly.
  for (u32 i = 0; i < NUM_FILTERS; i++)
  {
    const FIRFilter& filter = s.filters[i];
    if (filter.tap_count > FIR_TAPS || filter.delay_position > FIR_TAPS - 1)
    {
      Error::SetStringFmt(error, "QSound DSP filter {}: tap count {} and delay position {} (at most {} and {}).", i,
                          filter.tap_count, filter.delay_position, FIR_TAPS, FIR_TAPS - 1);
      return false;
    }
  }
  if (s.echo.end_position > ECHO_SAMPLES - 1 || s.echo.position > s.echo.end_position)
  {
    Error::SetStringFmt(error, "QSound DSP echo position {} with end {} lies outside its {} samples.", s.echo.position,
                        s.echo.end_position, ECHO_SAMPLES);
    return false;
  }
  for (u32 i = 0; i < NUM_DELAY_LINES; i++)
  {
    const DelayLine& line = s.delay_lines[i];
    if (line.write_position > DELAY_SAMPLES - 1 || line.read_position > DELAY_SAMPLES - 1)
    {
      Error::SetStringFmt(error, "QSound DSP delay line {} positions {} and {} lie outside its {} samples.", i,
                          line.write_position, line.read_position, DELAY_SAMPLES);
      return false;
    }
  }
  for (u32 c = 0; c < NUM_ADPCM; c++)
  {
    const u16 step = s.adpcm[c][ADPCM_STEP];
    // Apart from the index, only the nibble flag in bit 8 may be set.
    if ((step & 0xFF) >= ADPCM_STEPS || (step & ~0x1FF) != 0)
    {
      Error::SetStringFmt(error, "QSound DSP ADPCM channel {} step word 0x{:04X} is out of range.", c, step);
      return false;
    }
  }
  // The counter is compared with BOOT_FRAMES alone, so raising UPDATE_FRAMES above it calls for a
  // change here as well.
  if (s.sequence > SEQUENCE_WAIT || s.next_sequence > SEQUENCE_WAIT || s.delay_update > 1 ||
      s.sequence_counter > BOOT_FRAMES || s.ready_flag > 1)
  {
    Error::SetStringFmt(error,
                        "QSound DSP sequence {} (next {}, update {}, counter {}, ready {}) is not one it can reach.",
                        s.sequence, s.next_sequence, s.delay_update, s.sequence_counter, s.ready_flag);
    return false;
  }
  return true;
}

} // namespace

const char* GetName()
{
  return "Vorlax QSound DSP";
}

const char* GetRevision()
{
  return "1.0";
}

const std::array<u16, ADPCM_STEPS>& ADPCMStepTable()
{
  return ADPCM_STEP_TABLE;
}

u32 Initialize(Context* ctx, u32 clock)
{
  State& s = ctx->state;
  s = State{};
  s.pan.fill(PAN_CENTRE);
  for (DelayLine& line : s.delay_lines)
    line.volume = UNITY_VOLUME;
  // Frames are rendered during the boot wait too, so the derived positions and taps must be valid
  // before the first sequence ends.
  ApplyUpdate(s);
  BuildRegisterMap(ctx);
  BuildPanTables(ctx);
  // The result is the number of stereo frames per second at this clock, rounded down.
  return clock / CLOCKS_PER_FRAME;
}

void RenderFrame(Context* ctx, s16* left, s16* right)
{
  State& s = ctx->state;
  StepSequence(s);

  s32 dry_left = 0, dry_right = 0;
  for (u32 c = 0; c < NUM_CHANNELS; c++)
  {
    // Voices take the first channel numbers and the ADPCM decoders follow, in the pan and output
    // arrays alike.
    const s16 out = (c < NUM_VOICES) ? RenderVoice(ctx, s.voices[c], VoiceBank(s, c)) :
                                       RenderADPCM(ctx, s.adpcm[c - NUM_VOICES]);
    s.channel_output[c] = out;
    const u32 pan = PanIndex(s.pan[c]);
    // The sums stay in 32 bits and are clamped only after all channels are in, so loud channels of
    // opposite sign can still cancel.
    dry_left += (out * ctx->pan_table[0][pan]) >> 15;
    dry_right += (out * ctx->pan_table[1][pan]) >> 15;
  }

  // The echo hears the average of both sides, after panning. Its single output then feeds two
  // filters with separate histories, one per side.
  const s16 wet = RunEcho(s.echo, Clamp16((dry_left + dry_right) >> 1));
  const s16 dry_l = RunFilter(s.filters[0], Clamp16(dry_left));
  const s16 dry_r = RunFilter(s.filters[1], Clamp16(dry_right));
  const s16 wet_l = RunFilter(s.filters[2], wet);
  const s16 wet_r = RunFilter(s.filters[3], wet);
  s.output[0] = Clamp16(RunDelayLine(s.delay_lines[0], dry_l) + RunDelayLine(s.delay_lines[2], wet_l));
  s.output[1] = Clamp16(RunDelayLine(s.delay_lines[1], dry_r) + RunDelayLine(s.delay_lines[3], wet_r));
  *left = s.output[0];
  *right = s.output[1];
}

void Render(Context* ctx, s16* left, s16* right, u32 count)
{
  for (u32 i = 0; i < count; i++)
    RenderFrame(ctx, &left[i], &right[i]);
}

bool DoState(StateWrapper& sw, State* state, Error* error)
{
  // Reading overwrites the state directly, so after a failed load the old values are gone and the
  // caller cannot carry on with them.
  DoFields(sw, *state);
  if (sw.HasError())
  {
    Error::SetStringView(error, sw.IsReading() ? "QSound DSP state is truncated." : "QSound DSP state does not fit.");
    return false;
  }
  // The range check runs only on loading, and only once the stream is known to be complete.
  return !sw.IsReading() || CheckReach(*state, error);
}

} // namespace QSoundDSP
