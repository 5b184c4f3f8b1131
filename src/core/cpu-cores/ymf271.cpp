/*
 * Decodes bus writes into slot, group, PCM, timer and ROM-port state, turns elapsed board time
 * into timer ticks and samples, and saves or loads that state. Even ports store an address in
 * m_latches and the odd port beside each sends its data to the register named by that latch, so
 * the address has to be written first. Register writes only change stored values; the group
 * routing and sound follow when Update calls GenerateSample. Initialize has to run before Update,
 * which returns early while the clock or sample rate is zero.
 */
#include "ymf271.h"
#include "ymf271_tables.h"

#include "common/log.h"
#include "common/state_wrapper.h"

#include <algorithm>
#include <cmath>

LOG_CHANNEL(YMF271);

namespace {

// 23-bit ROM address space; a step past 0x7FFFFF wraps to 0.
constexpr u32 EXT_ADDRESS_MASK = 0x7FFFFF;

// Group and PCM slot addressed by the low nibble of a latch; 0xFF selects nothing.
constexpr u8 FM_GROUP_BY_NIBBLE[16] = {0, 1, 2, 0xFF, 3, 4, 5, 0xFF, 6, 7, 8, 0xFF, 9, 10, 11, 0xFF};
constexpr u8 PCM_SLOT_BY_NIBBLE[16] = {0, 4, 8, 0xFF, 12, 16, 20, 0xFF, 24, 28, 32, 0xFF, 36, 40, 44, 0xFF};

// Slot registers that a bank 0/1 write fans out over the group, by sync mode.
constexpr bool IsSyncRegister(u32 reg)
{
  // Key, pitch, algorithm and output level registers. The rest, such as envelope rates and total
  // level, stay separate for each slot.
  return reg == 0 || reg == 9 || reg == 10 || reg == 12 || reg == 13 || reg == 14;
}

// Values 0 to 3 are taken by the four FM banks, which index m_latches with port / 2.
enum PortLatch : u32
{
  LATCH_PCM = 4,
  LATCH_TIMER = 5,
};

} // namespace

void YMF271::Initialize(std::vector<u8> rom, u32 clock)
{
  m_rom = std::move(rom);
  m_clock = clock;
  // Integer division: a clock of 16934400 gives 44100. A clock below 384 gives 0, and Update then
  // does nothing.
  m_sample_rate = clock / 384;
  m_log_sine = FMTables::BuildLogSine();
  m_exponent = FMTables::BuildExponent();
  Reset();
}

// Puts registers, counters and outputs back to a silent state, but keeps the ROM, the clock and
// the lookup tables, so it can be called again without Initialize.
void YMF271::Reset()
{
  for (Slot& s : m_slots)
  {
    // Slot{} zeroes every field, which also makes env_state ENV_OFF; the lines below set the
    // fields whose idle value is not zero.
    s = Slot{};
    s.multiple = 1;
    s.total_level = 127;
    std::fill(std::begin(s.output_levels), std::end(s.output_levels), 15);
    s.feedback_dest = NO_SLOT;
    s.env_level = YMF271Tables::ENV_SILENT;
  }
  // The dirty flag makes the next GenerateSample build the routing even if no algorithm or sync
  // register is ever written.
  for (Group& g : m_groups)
    g = Group{0, false, true};

  m_latches.fill(0);
  m_sample_time = 0;
  m_env_counter = 0;
  m_env_clock = false;
  m_end_status = 0;
  m_timer_status = 0;
  m_timer_a = 0;
  m_timer_b = 0;
  m_timer_control = 0;
  m_timer_a_running = false;
  m_timer_b_running = false;
  m_timer_a_counter = 0;
  m_timer_b_counter = 0;
  m_timer_remainder = 0;
  m_ext_address = 0;
  m_ext_read = false;
  m_ext_latch = 0xFF;
  m_left = 0;
  m_right = 0;
  m_alt_loop_warned = false;
  m_pfm_warned = false;
}

// Wraps the address to 23 bits, then returns 0xFF beyond the end of the image, so callers may pass
// a start plus offset without checking it.
u8 YMF271::ReadROM(u32 address) const
{
  address &= EXT_ADDRESS_MASK;
  return address < m_rom.size() ? m_rom[address] : 0xFF;
}

// Settings 1 to 4 scale the keycode down by shifts, 5 to 7 add to it and stop at 31. Keycode 20
// gives 2, 5, 10, 20, 22, 24 and 28 for settings 1 to 7.
u32 YMF271::KeyScaleRate(u32 keycode, u32 key_scale)
{
  switch (key_scale & 7)
  {
    case 0:
      return 0;
    case 1:
      return keycode >> 3;
    case 2:
      return keycode >> 2;
    case 3:
      return keycode >> 1;
    case 4:
      return keycode;
    case 5:
      return std::min(keycode + 2, 31u);
    case 6:
      return std::min(keycode + 4, 31u);
    default:
      return std::min(keycode + 8, 31u);
  }
}

// Has to run after a change to fnum, block, waveform or the PCM source pitch. It ends in
// ComputeStep because the step depends on the new keycode.
void YMF271::ComputeKeycode(u32 index)
{
  Slot& s = m_slots[index];
  const s32 block = YMF271Tables::SignedBlock(s.block);
  // Only the first slot of each four can play PCM, the same test GenerateSample uses. There the
  // recorded pitch of the source is added to the played pitch.
  if ((index % 4) == 0 && s.waveform == 7)
  {
    const u32 f = s.fnum & 0x7FF;
    const u32 note = f < 0x100 ? 0 : f < 0x300 ? 1 : f < 0x500 ? 2 : 3;
    // With fnum 0x300 (note 2), src_note 1, src_block 2 and block 1 this is 2 + 1 + 8 + 4 = 15.
    // Larger sums wrap at 32.
    s.keycode = static_cast<u8>((note + s.src_note + 4u * s.src_block + 4u * (s.block & 7u)) & 0x1F);
  }
  else
  {
    const u32 note = s.fnum < 0x780 ? 0 : s.fnum < 0x900 ? 1 : s.fnum < 0xA80 ? 2 : 3;
    // A negative octave adds nothing. With block 3 and fnum 0x900 the keycode is 2 + 12 = 14.
    s.keycode = static_cast<u8>(note + (block >= 0 ? 4u * (s.block & 7u) : 0u));
  }
  ComputeStep(s);
}

// Caches the PCM step so that RenderPCM need not redo it for each sample without vibrato. RenderFM
// does not use it and works out its own increment.
void YMF271::ComputeStep(Slot& s)
{
  // The low 11 bits get an implied leading 0x800, so fnum 0 still gives a mantissa of 0x800.
  // RenderPCM builds the same mantissa for vibrato, and the two must agree.
  const s64 base = static_cast<s64>((static_cast<u64>(s.fnum & 0x7FF) | 0x800) << 23);
  s.step = YMF271Tables::FinishPcmStep(base, s.block, s.keycode, s.detune, s.multiple, s.fs);
}

// Restarts the note on each call, even if the key is already on. The envelope level is kept, so an
// attack starts from wherever the last note left it.
void YMF271::KeyOn(u32 index)
{
  Slot& s = m_slots[index];
  s.key_on = true;
  s.phase = 0;
  s.lfo_counter = 0;
  s.lfo_phase = 0;
  // Comes before the attack test below, which reads keycode.
  ComputeKeycode(index);
  if ((index % 4) == 0)
    m_end_status &= static_cast<u16>(~(1u << YMF271Tables::EndStatusBit(index)));
  s.end_reported = false;
  s.accumulator = 0;
  s.env_state = ENV_ATTACK;
  // Top rates skip the attack: attack_rate 31 needs a key scale offset of just 1 to reach 63. Rate
  // 0 is excluded because RunEnvelope holds the level for it.
  if (s.attack_rate != 0 && KeyScaleRate(s.keycode, s.key_scale) + 2u * s.attack_rate >= 63)
    s.env_level = 0;
  s.active = true;
}

// Writes one slot with no group fan-out; slots of 48 and up are ignored.
void YMF271::WriteSlotRegister(u32 slot, u32 reg, u8 value)
{
  if (slot >= NUM_SLOTS)
    return;

  Slot& s = m_slots[slot];
  switch (reg)
  {
    case 0:
      s.ext_enable = value >> 7;
      s.ext_output = (value >> 3) & 0x0F;
      if (value & 1)
      {
        KeyOn(slot);
      }
      else
      {
        s.key_on = false;
        // A slot whose envelope has ended stays off, so a late key-off cannot start a release.
        if (s.env_state != ENV_OFF)
          s.env_state = ENV_RELEASE;
      }
      break;
    case 1:
      s.lfo_frequency = value;
      break;
    case 2:
      s.lfo_waveform = value & 3;
      s.pms = (value >> 3) & 7;
      s.ams = (value >> 6) & 3;
      break;
    case 3:
      s.multiple = value & 0x0F;
      s.detune = (value >> 4) & 7;
      // Multiple and detune do not enter the keycode, so the step alone is redone.
      ComputeStep(s);
      break;
    case 4:
      s.total_level = value & 0x7F;
      break;
    case 5:
      s.attack_rate = value & 0x1F;
      s.key_scale = (value >> 5) & 7;
      break;
    case 6:
      s.decay1_rate = value & 0x1F;
      break;
    case 7:
      s.decay2_rate = value & 0x1F;
      break;
    case 8:
      s.release_rate = value & 0x0F;
      s.decay1_level = (value >> 4) & 0x0F;
      break;
    case 9:
      // Pitch takes effect here, using the high bits held from register 10, so 10 goes first.
      // Latch 0x35 followed by 0x80 gives fnum 0x580 and block 3.
      s.fnum = static_cast<u16>(((s.fnum_latch & 0x0Fu) << 8) | value);
      s.block = s.fnum_latch >> 4;
      ComputeKeycode(slot);
      break;
    case 10:
      s.fnum_latch = value;
      break;
    case 11:
      s.waveform = value & 7;
      s.feedback = (value >> 4) & 7;
      s.accumulate = (value & 0x80) != 0;
      // Switching to or from waveform 7 changes which keycode formula applies.
      ComputeKeycode(slot);
      break;
    case 12:
      s.algorithm = value & 0x0F;
      // Routing is rebuilt at the next sample, so several writes in between cost one rebuild.
      m_groups[slot % NUM_GROUPS].dirty = true;
      break;
    case 13:
      s.output_levels[0] = value >> 4;
      s.output_levels[1] = value & 0x0F;
      break;
    case 14:
      s.output_levels[2] = value >> 4;
      s.output_levels[3] = value & 0x0F;
      break;
    default:
      break;
  }
}

// The latch holds the register in its high nibble and the group in its low nibble. Bank 2 with
// group 5 addresses slot 5 + 24 = 29.
void YMF271::WriteFmData(u32 bank, u8 value)
{
  const u8 latch = m_latches[bank];
  const u32 group = FM_GROUP_BY_NIBBLE[latch & 0x0F];
  if (group == 0xFF)
    return;

  const u32 reg = latch >> 4;
  const u32 own = group + 12 * bank;
  if (!IsSyncRegister(reg) || bank >= 2)
  {
    WriteSlotRegister(own, reg, value);
    return;
  }

  const u8 sync = m_groups[group].sync;
  // In sync mode 1 a group is two pairs, offsets 0 and 24 and offsets 12 and 36, as chained in
  // UpdateGroupRouting. Bank 0 drives the first pair and bank 1 the second.
  if (bank == 1)
  {
    WriteSlotRegister(own, reg, value);
    if (sync == 1)
      WriteSlotRegister(group + 36, reg, value);
    return;
  }

  // Bank 0 by sync mode: four slots, two pairs' first slots, three slots, one slot.
  static constexpr u8 fan_out[4][4] = {{0, 12, 24, 36}, {0, 24, 0xFF, 0xFF}, {0, 12, 24, 0xFF}, {0, 0xFF, 0xFF, 0xFF}};
  // One key-on write in mode 0 starts all four slots before another sample is made, which keeps
  // their phases aligned.
  for (u8 offset : fan_out[sync & 3])
  {
    if (offset != 0xFF)
      WriteSlotRegister(group + offset, reg, value);
  }
}

// Registers 0 to 8 are three little-endian addresses of three bytes each, and 9 is the sample
// format. Register 4 is the middle byte of pcm_end.
void YMF271::WritePcmData(u8 value)
{
  const u8 latch = m_latches[LATCH_PCM];
  const u32 index = PCM_SLOT_BY_NIBBLE[latch & 0x0F];
  const u32 reg = latch >> 4;
  if (index == 0xFF || reg > 9)
    return;

  Slot& s = m_slots[index];
  if (reg <= 8)
  {
    u32* const fields[3] = {&s.pcm_start, &s.pcm_end, &s.pcm_loop};
    u32& field = *fields[reg / 3];
    const u32 shift = 8 * (reg % 3);
    // Bit 7 of a top byte is not part of the address; for pcm_start it is the alternate-loop flag.
    const u32 byte = (reg % 3 == 2) ? (value & 0x7Fu) : value;
    field = (field & ~(0xFFu << shift)) | (byte << shift);
    if (reg == 2)
    {
      s.alt_loop = (value & 0x80) != 0;
      if (s.alt_loop && !m_alt_loop_warned)
      {
        m_alt_loop_warned = true;
        if (Log::GetLogLevel() >= LOGLEVEL::Dev)
          Log::Write(vorlax_log_channel, LOGLEVEL::Dev,
                     "YMF271 alternate-loop requested; currently treated as normal forward loop.");
      }
    }
    return;
  }

  s.fs = value & 3;
  s.bits12 = (value & 4) != 0;
  s.src_note = (value >> 3) & 3;
  s.src_block = (value >> 5) & 7;
  // src_note, src_block and fs all feed the pitch.
  ComputeKeycode(index);
}

// Latches 0 to 15 select a group's sync mode; 16 to 23 are the timers and the ROM port.
void YMF271::WriteTimerData(u8 value)
{
  const u8 latch = m_latches[LATCH_TIMER];
  if (latch < 16)
  {
    const u32 group = FM_GROUP_BY_NIBBLE[latch];
    if (group == 0xFF)
      return;
    Group& g = m_groups[group];
    g.sync = value & 3;
    g.pfm = (value & 0x80) != 0;
    // The sync mode decides which slots are chained together.
    g.dirty = true;
    if (g.pfm && g.sync != 3 && !m_pfm_warned)
    {
      m_pfm_warned = true;
      DEV_LOG("YMF271 PFM mode requested for group {}; external-wave FM is not yet synthesized.", group);
    }
    return;
  }

  switch (latch)
  {
    case 16:
      // Timer A has 10 bits: the upper eight here, the lower two through latch 17, so it stays
      // within 0 to 1023.
      m_timer_a = static_cast<u16>((m_timer_a & 3u) | (static_cast<u32>(value) << 2));
      break;
    case 17:
      m_timer_a = static_cast<u16>((m_timer_a & 0x3FCu) | (value & 3u));
      break;
    case 18:
      m_timer_b = value;
      break;
    case 19:
    {
      // Start bits act on a 0 to 1 change, so rewriting a set bit does not restart a timer that is
      // counting. The old control value is needed here, so it is replaced last.
      const u8 rising = static_cast<u8>(value & ~m_timer_control);
      if (rising & 1)
      {
        m_timer_a_running = true;
        m_timer_a_counter = 0;
      }
      if (rising & 2)
      {
        m_timer_b_running = true;
        m_timer_b_counter = 0;
      }
      // Bits 4 and 5 acknowledge the two timer flags; reading the status port leaves those flags
      // set.
      if (value & 0x10)
        m_timer_status &= static_cast<u8>(~1u);
      if (value & 0x20)
        m_timer_status &= static_cast<u8>(~2u);
      m_timer_control = value;
      break;
    }
    case 20:
      m_ext_address = (m_ext_address & 0x7FFF00u) | value;
      break;
    case 21:
      m_ext_address = (m_ext_address & 0x7F00FFu) | (static_cast<u32>(value) << 8);
      break;
    case 22:
      m_ext_address = (m_ext_address & 0x00FFFFu) | (static_cast<u32>(value & 0x7F) << 16);
      // Bit 7 selects read mode and fetches the first byte at once, so the two lower address bytes
      // have to be written before this one.
      m_ext_read = (value & 0x80) != 0;
      if (m_ext_read)
        m_ext_latch = ReadROM(m_ext_address);
      break;
    case 23:
      // In write mode the data byte is dropped and just the address moves on.
      if (!m_ext_read)
        m_ext_address = (m_ext_address + 1) & EXT_ADDRESS_MASK;
      break;
    default:
      break;
  }
}

void YMF271::WriteRegister(u32 port, u8 value)
{
  port &= 0x0F;
  switch (port)
  {
    case 0:
    case 2:
    case 4:
    case 6:
      m_latches[port / 2] = value;
      break;
    case 1:
    case 3:
    case 5:
    case 7:
      WriteFmData(port / 2, value);
      break;
    case 8:
      m_latches[LATCH_PCM] = value;
      break;
    case 9:
      WritePcmData(value);
      break;
    case 12:
      m_latches[LATCH_TIMER] = value;
      break;
    case 13:
      WriteTimerData(value);
      break;
    default:
      break;
  }
}

// Twelve end flags are split over two ports, and a read clears only the flags it returns. With
// m_end_status 0x015 and timer A expired, port 0 returns 0x29 and port 1 then returns 0x01.
u8 YMF271::ReadPort(u32 port)
{
  switch (port & 0x0F)
  {
    case 0:
    {
      const u8 value = static_cast<u8>(((m_end_status & 0x0Fu) << 3) | m_timer_status);
      m_end_status &= static_cast<u16>(~0x0Fu);
      return value;
    }
    case 1:
    {
      const u8 value = static_cast<u8>(m_end_status >> 4);
      m_end_status &= 0x0F;
      return value;
    }
    case 2:
    {
      if (!m_ext_read)
        return 0xFF;
      // Returns the byte fetched earlier, then fetches the next, so consecutive reads walk the
      // ROM.
      const u8 value = m_ext_latch;
      m_ext_address = (m_ext_address + 1) & EXT_ADDRESS_MASK;
      m_ext_latch = ReadROM(m_ext_address);
      return value;
    }
    default:
      return 0xFF;
  }
}

void YMF271::AdvanceTimers(u64 clocks)
{
  if (m_timer_a_running)
  {
    // The period runs from 384 clocks, one sample, at 1023 up to 393216 at 0.
    const u64 period = (1024u - m_timer_a) * 384ull;
    m_timer_a_counter += clocks;
    if (m_timer_a_counter >= period)
    {
      // Keeps the overrun so the timer does not drift. Several expiries within one call set the
      // flag once.
      m_timer_a_counter %= period;
      m_timer_status |= 1;
    }
  }
  if (m_timer_b_running)
  {
    // 6144 clocks are 16 samples; a value of 255 gives that shortest period.
    const u64 period = (256u - m_timer_b) * 6144ull;
    m_timer_b_counter += clocks;
    if (m_timer_b_counter >= period)
    {
      m_timer_b_counter %= period;
      m_timer_status |= 2;
    }
  }
}

void YMF271::Update(u32 cycles, u32 cycles_per_second)
{
  if (cycles == 0 || cycles_per_second == 0 || m_sample_rate == 0 || m_clock == 0)
    return;

  // Carries the fraction of a clock. With a clock of 16934400 and 16000000 cycles per second, 10
  // cycles give 10 clocks and leave 9344000; the next 10 give 11.
  const u64 t = static_cast<u64>(cycles) * m_clock + m_timer_remainder;
  const u64 clocks = t / cycles_per_second;
  m_timer_remainder = t % cycles_per_second;
  if (clocks >= 1)
    AdvanceTimers(clocks);

  // Counts in cycles times sample rate, so a sample is due per cycles_per_second. At 44100 and
  // 16000000, 1000 cycles make 2 samples and leave 12100000.
  m_sample_time += static_cast<u64>(cycles) * m_sample_rate;
  while (m_sample_time >= cycles_per_second)
  {
    m_sample_time -= cycles_per_second;
    GenerateSample();
  }
}

// One field order serves both saving and loading, so moving or adding a field changes the state
// format. The ROM, clock and tables are not included and must come from Initialize. A load writes
// straight into live fields, so a false result can leave them partly replaced.
bool YMF271::DoState(StateWrapper& sw)
{
  if (!sw.DoMarker("YMF271"))
    return false;

  for (Slot& s : m_slots)
  {
    sw.Do(&s.active);
    sw.Do(&s.key_on);
    for (u8* field : {&s.ext_enable, &s.ext_output, &s.lfo_frequency, &s.lfo_waveform, &s.pms, &s.ams, &s.multiple,
                      &s.detune, &s.total_level, &s.key_scale, &s.attack_rate, &s.decay1_rate, &s.decay2_rate,
                      &s.release_rate, &s.decay1_level, &s.block, &s.fnum_latch})
      sw.Do(field);
    sw.Do(&s.fnum);
    sw.Do(&s.feedback);
    sw.Do(&s.waveform);
    sw.Do(&s.accumulate);
    sw.Do(&s.algorithm);
    sw.DoArray(s.output_levels, 4);
    sw.Do(&s.pcm_start);
    sw.Do(&s.pcm_end);
    sw.Do(&s.pcm_loop);
    sw.Do(&s.alt_loop);
    sw.Do(&s.fs);
    sw.Do(&s.bits12);
    sw.Do(&s.src_note);
    sw.Do(&s.src_block);
    sw.Do(&s.phase);
    sw.Do(&s.step);
    sw.Do(&s.keycode);
    sw.Do(&s.lfo_counter);
    sw.Do(&s.lfo_phase);
    sw.Do(&s.end_reported);
    sw.Do(&s.mod_count);
    sw.DoArray(s.mod_sources, 3);
    sw.Do(&s.feedback_receiver);
    sw.Do(&s.feedback_dest);
    sw.Do(&s.output_enable);
    sw.Do(&s.output);
    sw.Do(&s.accumulator);
    sw.Do(&s.feedback1);
    sw.Do(&s.feedback2);
    sw.Do(&s.env_state);
    sw.Do(&s.env_level);

    // Synthesis uses loaded fields such as feedback_dest and mod_sources as array indices, so each
    // slot is checked before it is accepted.
    if (sw.IsReading() && (sw.HasError() || !YMF271Tables::SlotFieldsValid(s)))
      return false;
  }

  for (Group& g : m_groups)
  {
    sw.Do(&g.sync);
    sw.Do(&g.pfm);
    sw.Do(&g.dirty);
    // Register writes can only produce 0 to 3.
    if (sw.IsReading() && g.sync > 3)
      return false;
  }
  sw.DoArray(m_latches.data(), m_latches.size());
  sw.Do(&m_sample_time);
  sw.Do(&m_env_counter);
  sw.Do(&m_env_clock);
  sw.Do(&m_end_status);
  sw.Do(&m_timer_status);
  sw.Do(&m_timer_a);
  sw.Do(&m_timer_b);
  sw.Do(&m_timer_control);
  sw.Do(&m_timer_a_running);
  sw.Do(&m_timer_b_running);
  sw.Do(&m_timer_a_counter);
  sw.Do(&m_timer_b_counter);
  sw.Do(&m_timer_remainder);
  sw.Do(&m_ext_address);
  sw.Do(&m_ext_read);
  sw.Do(&m_ext_latch);
  sw.Do(&m_left);
  sw.Do(&m_right);

  if (sw.IsReading())
  {
    // Timer A 1024 would make a period of 0; a sample remainder is always below the board's
    // 32-bit cycles per second, and a larger one would make the next Update run for hours.
    if (m_timer_a > 1023 || m_sample_time > 0xFFFFFFFFull)
      return false;
  }

  return !sw.HasError();
}
