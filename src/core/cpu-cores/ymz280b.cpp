/*
 * Turns register writes into voice state, and voice state into a stereo pair. GenerateSamples
 * converts elapsed cycles into output samples; each sample advances the voices' phases and decodes
 * new source data from ROM when a phase has covered one source sample. Positions and loop points
 * count nibbles, so a ROM byte address is the position shifted right by one. A voice that reaches
 * its end sets its status bit, and the interrupt line follows from status, mask and enable.
 */
#include "ymz280b.h"

#include "common/log.h"
#include "common/state_wrapper.h"

#include <algorithm>

LOG_CHANNEL(SonyZNYMZ280B);

namespace {

constexpr u32 ADDRESS_MASK = 0xFFFFFF;
constexpr s32 STEP_MIN = 127;
constexpr s32 STEP_MAX = 0x6000;
constexpr u32 PHASE_ONE = 512;

// ADPCM step-size factors, indexed by the magnitude bits of the nibble.
constexpr s32 ADPCM_STEP_FACTORS[8] = {230, 230, 230, 230, 307, 409, 512, 614};

enum Mode : u8
{
  MODE_NONE = 0,
  MODE_ADPCM = 1,
  MODE_PCM8 = 2,
  MODE_PCM16 = 3,
};

// A stopped voice decays by 15/16 per source sample and snaps to 0 near it.
constexpr s16 Fade(s16 current)
{
  // Integer division rounds toward zero, so both signs shrink alike: 1000 becomes 937 and -1000
  // becomes -937. Reaching exactly 0 lets GenerateOneSample skip the voice.
  const s32 faded = (15 * static_cast<s32>(current)) / 16;
  return static_cast<s16>((faded >= -1 && faded <= 1) ? 0 : faded);
}

constexpr bool InRange(s32 value, s32 low, s32 high)
{
  return value >= low && value <= high;
}

} // namespace

void YMZ280B::Reset()
{
  if (m_irq_line && m_callback)
    m_callback(m_callback_user, false);

  for (Voice& v : m_voices)
  {
    v = Voice{};
    // An all-zero voice would fail the range checks in DoState, which want a step size of at least
    // 127 and a pitch step of at least 1.
    v.step = STEP_MIN;
    v.saved_step = STEP_MIN;
    v.pitch_step = 1;
    v.phase = PHASE_ONE;
  }

  m_address_latch = 0;
  m_status = 0;
  m_irq_mask = 0;
  m_irq_enable = false;
  m_irq_line = false;
  m_keyon_enable = false;
  m_memory_enable = false;
  m_read_address = 0;
  m_read_high = 0;
  m_read_middle = 0;
  m_data_latch = 0;
  m_time = 0;
  m_left = 0;
  m_right = 0;
  m_unsupported_logged = false;
}

u8 YMZ280B::ReadROM(u32 address) const
{
  address &= ADDRESS_MASK;
  return address < m_rom.size() ? m_rom[address] : 0xFF;
}

void YMZ280B::SetInterruptLine(bool state)
{
  if (state == m_irq_line)
    return;
  m_irq_line = state;
  if (m_callback)
    m_callback(m_callback_user, state);
}

void YMZ280B::EvaluateInterrupt()
{
  // Status bits are kept while masked or disabled, so a later enable can raise the line at once.
  SetInterruptLine((m_status & m_irq_mask) != 0 && m_irq_enable);
}

u8 YMZ280B::ReadStatus()
{
  const u8 status = m_status;
  m_status = 0;
  SetInterruptLine(false);
  return status;
}

u8 YMZ280B::ReadData()
{
  if (!m_memory_enable)
    return m_data_latch;

  // A read returns the byte fetched by an earlier access and then fetches another, so the port
  // runs one access behind.
  const u8 value = m_data_latch;
  m_data_latch = ReadROM(m_read_address);
  m_read_address = (m_read_address + 1) & ADDRESS_MASK;
  return value;
}

void YMZ280B::StartVoice(Voice& v)
{
  v.playing = true;
  v.position = v.start;
  v.signal = 0;
  v.step = STEP_MIN;
  v.saved_signal = 0;
  v.saved_step = STEP_MIN;
  v.loop_captured = false;
  // A full phase makes the next output sample decode the first source sample at once, and the zero
  // history makes the voice ramp up from silence.
  v.phase = PHASE_ONE;
  v.previous = 0;
  v.current = 0;
}

void YMZ280B::EndVoice(u32 index, Voice& v)
{
  // The key flag stays set, so a key-off write has to come before another key-on write can restart
  // the voice.
  v.playing = false;
  m_status |= static_cast<u8>(1u << index);
  EvaluateInterrupt();
}

void YMZ280B::UpdatePitchStep(Voice& v)
{
  // ADPCM uses 8 bits of the frequency and PCM uses 9. Adding 1 gives 1 to 256 or 1 to 512 phase
  // units per output sample, so one output sample needs at most one new source sample. The result
  // depends on the mode, so this must run again after a mode change.
  v.pitch_step = static_cast<u16>((v.fn & (v.mode == MODE_ADPCM ? 0xFFu : 0x1FFu)) + 1);
}

void YMZ280B::UpdateLevels(Voice& v)
{
  const u32 tl = v.total_level;
  u32 left = tl;
  u32 right = tl;
  // Pan 0 is handled apart because pan - 1 would wrap. Pan 8 leaves both sides at the total level.
  // With a total level of 255, pan 4 gives right = 3 * 255 / 7 = 109, and pan 15 gives left = 0.
  if (v.pan == 0)
    right = 0;
  else if (v.pan < 8)
    right = (v.pan - 1u) * tl / 7;
  else if (v.pan > 8)
    left = (15u - v.pan) * tl / 7;
  v.left_level = static_cast<u16>(left);
  v.right_level = static_cast<u16>(right);
}

void YMZ280B::WriteKeyControl(Voice& v, u8 value)
{
  v.fn = static_cast<u16>((v.fn & 0xFFu) | ((value & 1u) << 8));
  v.loop = (value & 0x10) != 0;

  // With both mode bits clear the old mode is kept and the write counts as key-off, whatever bit 7
  // holds.
  bool key = false;
  if (value & 0x60)
  {
    v.mode = (value >> 5) & 3;
    key = (value & 0x80) != 0;
    // Only a rising key starts the voice. The key is recorded below even while key-on is disabled,
    // and WriteGlobalControl relies on that.
    if (key && !v.key && m_keyon_enable)
      StartVoice(v);
  }
  if (!key && v.key)
    v.playing = false;
  v.key = key;
  UpdatePitchStep(v);
}

void YMZ280B::WriteGlobalControl(u8 value)
{
  m_memory_enable = (value & 0x40) != 0;
  m_irq_enable = (value & 0x10) != 0;
  EvaluateInterrupt();

  const bool enable = (value & 0x80) != 0;
  if (m_keyon_enable && !enable)
  {
    for (Voice& v : m_voices)
      v.playing = false;
  }
  else if (!m_keyon_enable && enable)
  {
    for (Voice& v : m_voices)
    {
      // Voices keyed while disabled start now only if they loop; the others need a new key-on
      // edge.
      if (v.key && v.loop)
        StartVoice(v);
    }
  }
  m_keyon_enable = enable;
}

void YMZ280B::WriteRegister(u8 reg, u8 value)
{
  if (reg < 0x80)
  {
    Voice& v = m_voices[(reg >> 2) & 7];
    const u32 k = reg & 3;
    if ((reg & 0x60) == 0)
    {
      switch (k)
      {
        case 0:
          v.fn = static_cast<u16>((v.fn & 0x100u) | value);
          UpdatePitchStep(v);
          break;
        case 1:
          WriteKeyControl(v, value);
          break;
        case 2:
          v.total_level = value;
          UpdateLevels(v);
          break;
        default:
          v.pan = value & 0x0F;
          UpdateLevels(v);
          break;
      }
      return;
    }

    // 0x20, 0x40, 0x60: bits 17-24, 9-16 and 1-8 of a nibble address.
    static constexpr u32 shifts[4] = {0, 17, 9, 1};
    const u32 shift = shifts[(reg >> 5) & 3];
    u32* const addresses[4] = {&v.start, &v.loop_start, &v.loop_end, &v.end};
    u32& address = *addresses[k];
    // Replaces one byte of the address and keeps the rest; bit 0 stays clear, so the address falls
    // on a whole ROM byte. From zero, writing 0x12 to register 0x21 makes voice 0's loop start
    // 0x240000, which is ROM byte 0x120000.
    address = ((address & ~(0xFFu << shift)) | (static_cast<u32>(value) << shift)) & ~1u;
    return;
  }

  switch (reg)
  {
    case 0x80:
    case 0x81:
    case 0x82:
      return;
    case 0x84:
      m_read_high = static_cast<u32>(value) << 16;
      return;
    case 0x85:
      m_read_middle = static_cast<u32>(value) << 8;
      return;
    case 0x86:
      m_read_address = ((m_read_middle | m_read_high) & ADDRESS_MASK) | value;
      if (m_memory_enable)
        m_data_latch = ReadROM(m_read_address);
      return;
    case 0x87:
      if (m_memory_enable)
        m_read_address = (m_read_address + 1) & ADDRESS_MASK;
      return;
    case 0xFE:
      m_irq_mask = value;
      EvaluateInterrupt();
      return;
    case 0xFF:
      WriteGlobalControl(value);
      return;
    default:
      if (value == 0 || m_unsupported_logged)
        return;
      m_unsupported_logged = true;
      DEV_LOG("YMZ280B first unsupported register write reg=0x{:02X} value=0x{:02X}", reg, value);
      return;
  }
}

s16 YMZ280B::DecodeADPCM(u32 index, Voice& v)
{
  const u8 byte = ReadROM(v.position >> 1);
  const u32 nibble = (v.position & 1) ? (byte & 0x0F) : (byte >> 4);
  const u32 m = nibble & 7;
  const s32 d = (nibble & 8) ? -static_cast<s32>(2 * m + 1) : static_cast<s32>(2 * m + 1);
  // Nibble 7 at step 127 adds 15 * 127 / 8 = 238, and the step then grows to (127 * 614) >> 8 =
  // 304.
  v.signal = std::clamp<s32>(v.signal + (d * v.step) / 8, -32768, 32767);
  v.step = std::clamp<s32>((v.step * ADPCM_STEP_FACTORS[m]) >> 8, STEP_MIN, STEP_MAX);
  v.position++;

  const s16 result = static_cast<s16>(v.signal);
  if (v.loop)
  {
    // Later passes must resume with the decoder state that held on first reaching the loop start.
    // A loop that begins at the voice start never matches here, and the values set by StartVoice
    // serve instead.
    if (v.position == v.loop_start && !v.loop_captured)
    {
      v.saved_signal = v.signal;
      v.saved_step = v.step;
      v.loop_captured = true;
    }
    // An empty or reversed loop is ignored, and the voice runs on to its end.
    if (v.position >= v.loop_end && v.loop_end > v.loop_start && v.key)
    {
      v.position = v.loop_start;
      v.signal = v.saved_signal;
      v.step = v.saved_step;
    }
  }
  if (v.position >= v.end)
    EndVoice(index, v);
  return result;
}

s16 YMZ280B::DecodePCM(u32 index, Voice& v)
{
  const u32 address = v.position >> 1;
  s16 sample;
  if (v.mode == MODE_PCM8)
  {
    sample = static_cast<s16>(static_cast<u16>(ReadROM(address) << 8));
    v.position += 2;
  }
  else
  {
    sample = static_cast<s16>(static_cast<u16>(ReadROM(address) | (ReadROM(address + 1) << 8)));
    v.position += 4;
  }

  if (v.loop && v.position >= v.loop_end && v.key && v.loop_end > v.loop_start)
    v.position = v.loop_start;
  if (v.position >= v.end)
    EndVoice(index, v);
  return sample;
}

s16 YMZ280B::DecodeVoiceSample(u32 index, Voice& v)
{
  if (!v.playing)
    return Fade(v.current);
  if (v.position >= v.end)
  {
    EndVoice(index, v);
    return Fade(v.current);
  }

  switch (v.mode)
  {
    case MODE_ADPCM:
      return DecodeADPCM(index, v);
    case MODE_PCM8:
    case MODE_PCM16:
      return DecodePCM(index, v);
    default:
      EndVoice(index, v);
      return 0;
  }
}

void YMZ280B::GenerateOneSample()
{
  s32 left = 0;
  s32 right = 0;
  for (u32 i = 0; i < NUM_VOICES; i++)
  {
    Voice& v = m_voices[i];
    if (!v.playing && v.previous == 0 && v.current == 0)
    {
      v.phase = PHASE_ONE;
      continue;
    }

    // The phase was below 512 before a step of at most 512 was added, so one subtraction brings it
    // back below 512.
    if (v.phase >= PHASE_ONE)
    {
      v.phase -= PHASE_ONE;
      v.previous = v.current;
      v.current = DecodeVoiceSample(i, v);
    }

    const s32 phase = static_cast<s32>(v.phase);
    const s32 g = ((static_cast<s32>(PHASE_ONE) - phase) * v.previous + phase * v.current) >> 9;
    v.phase += v.pitch_step;
    // The sum is not clamped. One voice reaches about half of the 16-bit range, so several loud
    // voices together can exceed it.
    left += (v.left_level * g) / 512;
    right += (v.right_level * g) / 512;
  }
  m_left = left;
  m_right = right;
}

void YMZ280B::GenerateSamples(u32 cycles, u32 cycles_per_second)
{
  if (cycles == 0 || cycles_per_second == 0 || m_output_rate == 0)
    return;

  m_time += static_cast<u64>(cycles) * m_output_rate;
  // With 1000000 cycles per second and an output rate of 50000, a sample falls due every 20
  // cycles. If one call produces several samples, only the last stays readable in m_left and
  // m_right.
  while (m_time >= cycles_per_second)
  {
    m_time -= cycles_per_second;
    GenerateOneSample();
  }
}

bool YMZ280B::DoState(StateWrapper& sw)
{
  // The order of the fields below is the state format. The ROM, the clock rates and the callback
  // are not part of it, and a loaded interrupt level is not reported through the callback.
  if (!sw.DoMarker("YMZ280B"))
    return false;

  for (Voice& v : m_voices)
  {
    sw.Do(&v.playing);
    sw.Do(&v.key);
    sw.Do(&v.loop);
    sw.Do(&v.loop_captured);
    sw.Do(&v.mode);
    sw.Do(&v.fn);
    sw.Do(&v.total_level);
    sw.Do(&v.pan);
    for (u32* field : {&v.start, &v.end, &v.loop_start, &v.loop_end, &v.position})
      sw.Do(field);
    for (s32* field : {&v.signal, &v.step, &v.saved_signal, &v.saved_step})
      sw.Do(field);
    sw.Do(&v.pitch_step);
    sw.Do(&v.left_level);
    sw.Do(&v.right_level);
    sw.Do(&v.phase);
    sw.Do(&v.previous);
    sw.Do(&v.current);

    if (sw.IsReading())
    {
      const bool adpcm_ok = InRange(v.signal, -32768, 32767) && InRange(v.saved_signal, -32768, 32767) &&
                            InRange(v.step, STEP_MIN, STEP_MAX) && InRange(v.saved_step, STEP_MIN, STEP_MAX);
      // The chip never produces these; a damaged state would break decoding or the mix for good.
      const bool voice_ok = v.mode <= MODE_PCM16 && v.phase < 2 * PHASE_ONE && v.pitch_step >= 1 &&
                            v.pitch_step <= PHASE_ONE && v.pan <= 15;
      if (!adpcm_ok || !voice_ok)
        return false;
    }
  }

  sw.Do(&m_address_latch);
  sw.Do(&m_status);
  sw.Do(&m_irq_mask);
  sw.Do(&m_irq_enable);
  sw.Do(&m_irq_line);
  sw.Do(&m_keyon_enable);
  sw.Do(&m_memory_enable);
  sw.Do(&m_read_address);
  sw.Do(&m_read_high);
  sw.Do(&m_read_middle);
  sw.Do(&m_data_latch);
  sw.Do(&m_time);
  sw.Do(&m_left);
  sw.Do(&m_right);

  // A remainder is always below the board's cycles per second, a 32-bit value; a larger one
  // would make the next call produce samples for hours.
  if (sw.IsReading() && m_time > 0xFFFFFFFFull)
    return false;

  return !sw.HasError();
}
