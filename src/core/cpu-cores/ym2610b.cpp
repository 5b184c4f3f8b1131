/*
 * Turns byte writes on the chip's ports into register state, runs the timer flags and the
 * interrupt line, and saves or restores the state. An even port latches an address; an odd one
 * sends data through WriteRegister to the handler for that block. Everything lands in m_s, which
 * the synthesis reads and advances. Mode writes and interrupt checks leave through the interface's
 * Sync calls and come back through the Engine methods. The interface object must outlive the chip,
 * because the destructor still writes to it.
 */
#include "ym2610b.h"
#include "ym2610b_private.h"

#include "fm_tables.h"

#include "common/error.h"
#include "common/state_wrapper.h"

namespace OPN {

using namespace YM2610BPrivate;

namespace {

// 16-bit registers written a byte at a time.
void SetRegisterByte(u16* value, u32 high, u8 data)
{
  const u32 shift = 8 * high;
  *value = static_cast<u16>((*value & ~(0xFFu << shift)) | (static_cast<u32>(data) << shift));
}

// A playing sample's next nibble lies between its start and one past its end.
bool NibbleInRange(u32 nibble, u16 start, u16 end)
{
  // The renderers advance the position after each fetch and test the end at the next decode, hence
  // the + 1. Registers count 256-byte blocks of 512 nibbles, hence the shift by 9: start 0x10 is
  // nibble 0x2000.
  return nibble >= (static_cast<u32>(start) << 9) && nibble <= EndNibble(end) + 1;
}

} // namespace

YM2610BInterface::~YM2610BInterface() = default;

void YM2610BInterface::SyncModeWrite(u8 data)
{
  m_chip->EngineModeWrite(data);
}

void YM2610BInterface::SyncCheckInterrupts()
{
  m_chip->EngineCheckInterrupts();
}

YM2610B::YM2610B(YM2610BInterface& intf)
  : m_intf(intf), m_log_sine(FMTables::BuildLogSine()), m_exponent(FMTables::BuildExponent())
{
  m_intf.m_chip = this;
  m_s = PowerOnState();
}

YM2610B::~YM2610B()
{
  m_intf.m_chip = nullptr;
}

YM2610B::State YM2610B::PowerOnState()
{
  // Zeros alone would mean attenuation 0 in the attack phase, which is full level, so the
  // operators are put to rest explicitly. ClockEnvelope skips an operator in that state.
  State s{};
  for (FMChannel& ch : s.fm)
  {
    for (Operator& op : ch.op)
    {
      op.env_att = ENV_SILENT;
      op.env_phase = ENV_RELEASE;
    }
  }
  // The noise register feeds back the XOR of two of its own bits, so from zero it would never
  // leave zero.
  s.lfsr = 1;
  s.b_delta = ADPCMB_DELTA_MIN;
  return s;
}

void YM2610B::Reset()
{
  // Read before the state is replaced, so that the owner is told of a falling line only if it was
  // up.
  const bool irq_was_set = m_s.irq;
  m_s = PowerOnState();
  m_intf.SetTimer(0, -1);
  m_intf.SetTimer(1, -1);
  if (irq_was_set)
    m_intf.UpdateIRQ(false);
}

u8 YM2610B::Read(u32 port)
{
  switch (port & 3)
  {
    case 0:
      return static_cast<u8>((m_intf.IsBusy() ? 0x80 : 0x00) | m_s.status);
    case 1:
      return m_s.address < 0x10 ? m_s.ssg_regs[m_s.address] : 0x00;
    case 2:
      return m_s.end_flags;
    default:
      return 0x00;
  }
}

void YM2610B::Write(u32 port, u8 data)
{
  port &= 3;
  if ((port & 1) == 0)
  {
    // One latch serves both banks; the port of the data write that follows picks the bank. Address
    // writes start no busy period.
    m_s.address = data;
    return;
  }
  WriteRegister(port >> 1, m_s.address, data);
  m_intf.SetBusyEnd(BUSY_CLOCKS);
}

void YM2610B::WriteRegister(u32 bank, u8 reg, u8 data)
{
  if (bank == 1)
  {
    if (reg < 0x30)
      WriteADPCMA(reg, data);
    else
      WriteFM(1, reg, data);
    return;
  }

  if (reg < 0x10)
    return WriteSSG(reg, data);
  if (reg < 0x20)
    return WriteADPCMB(reg, data);
  if (reg >= 0x30)
    return WriteFM(0, reg, data);

  switch (reg)
  {
    case 0x22:
      m_s.lfo = data & 0x0F;
      // Clearing the enable bit also rewinds the LFO. RenderFM computes vibrato without testing
      // that bit and relies on step 0 giving a zero offset.
      if ((data & 0x08) == 0)
      {
        m_s.lfo_step = 0;
        m_s.lfo_sub = 0;
      }
      break;
    case 0x24:
      // Timer A has ten bits, the upper eight here and the lower two in 0x25. A running timer
      // takes a new value only at its next reload.
      m_s.timer_a = static_cast<u16>((m_s.timer_a & 0x003) | (data << 2));
      break;
    case 0x25:
      m_s.timer_a = static_cast<u16>((m_s.timer_a & 0x3FC) | (data & 0x03));
      break;
    case 0x26:
      m_s.timer_b = data;
      break;
    case 0x27:
      m_intf.SyncModeWrite(data);
      break;
    case 0x28:
      WriteKeyOn(data);
      break;
    default:
      break;
  }
}

void YM2610B::WriteFM(u32 bank, u8 reg, u8 data)
{
  const u32 sub = reg & 3;
  if (sub == 3 || reg > 0xB6)
    return;
  FMChannel& ch = m_s.fm[bank * 3 + sub];

  if (reg < 0xA0)
  {
    // Bits 2-3 give the place in register order: 0x34 is place 1, which the table turns into
    // operator 2 (S3).
    Operator& op = ch.op[REGISTER_OPERATOR[(reg >> 2) & 3]];
    switch (reg & 0xF0)
    {
      case 0x30:
        op.dt = (data >> 4) & 7;
        op.mul = data & 0x0F;
        break;
      case 0x40:
        op.tl = data & 0x7F;
        break;
      case 0x50:
        op.ks = data >> 6;
        op.ar = data & 0x1F;
        break;
      case 0x60:
        op.am = data >> 7;
        op.dr = data & 0x1F;
        break;
      case 0x70:
        op.sr = data & 0x1F;
        break;
      case 0x80:
        op.sl = data >> 4;
        op.rr = data & 0x0F;
        break;
      default:
        op.ssg_eg = data & 0x0F;
        break;
    }
    return;
  }

  switch (reg & 0xFC)
  {
    case 0xA0:
      // The high part waits in the latch until this low byte arrives, so both change together:
      // 0xA4 = 0x22, then 0xA0 = 0x69, give block 4 and F-number 0x269.
      ch.fnum = static_cast<u16>(((ch.latch & 7) << 8) | data);
      ch.block = (ch.latch >> 3) & 7;
      break;
    case 0xA4:
      ch.latch = data & 0x3F;
      break;
    case 0xA8:
      if (bank == 0)
      {
        m_s.ch3_fnum[sub] = static_cast<u16>(((m_s.ch3_latch & 7) << 8) | data);
        m_s.ch3_block[sub] = (m_s.ch3_latch >> 3) & 7;
      }
      break;
    case 0xAC:
      if (bank == 0)
        m_s.ch3_latch = data & 0x3F;
      break;
    case 0xB0:
      ch.feedback = (data >> 3) & 7;
      ch.algorithm = data & 7;
      break;
    default:
      ch.pan = data & 0xC0;
      ch.ams = (data >> 4) & 3;
      ch.pms = data & 7;
      break;
  }
}

void YM2610B::WriteKeyOn(u8 data)
{
  // Values 0-2 are channels 0-2 and 4-6 are channels 3-5; 3 and 7 select none. 0xF5 keys the four
  // operators of channel index 4. Bits 4-7 run S1 to S4, so REGISTER_OPERATOR is not applied here.
  const u32 select = data & 7;
  if ((select & 3) == 3)
    return;
  const u32 index = ((select & 4) ? 3 : 0) + (select & 3);
  for (u32 i = 0; i < 4; i++)
    KeyOperator(index, i, (data & (0x10u << i)) != 0);
}

void YM2610B::KeyOperator(u32 index, u32 op_index, bool on)
{
  Operator& op = m_s.fm[index].op[op_index];
  // Only a change of key state acts, so writing key-on again does not restart a held note.
  if (on == op.key_on)
    return;
  op.key_on = on;
  if (on)
  {
    op.phase = 0;
    op.ssg_inverted = (op.ssg_eg & 0x0C) == 0x0C;
    op.env_phase = ENV_ATTACK;
    // env_att is kept, so a normal attack starts from the present level. Rates 62 and 63 finish it
    // here instead of at the next envelope clock; ar = 31 gets there at any pitch, since 2 x 31 =
    // 62. With sl = 0 there is no decay to run.
    if (EffectiveRate(op.ar, ChannelKeycode(index, op_index), op.ks) >= 62)
    {
      op.env_att = 0;
      op.env_phase = (op.sl == 0) ? ENV_SUSTAIN : ENV_DECAY;
    }
    return;
  }

  // Release works on the plain scale, so an inverted level is first turned into the one heard:
  // 0x80 becomes 0x180. This reads ssg_inverted and must come before it is cleared.
  op.env_att = static_cast<u16>(SSGAttenuation(op));
  op.ssg_inverted = false;
  op.env_phase = ENV_RELEASE;
}

void YM2610B::WriteSSG(u8 reg, u8 data)
{
  m_s.ssg_regs[reg] = data & SSG_REGISTER_MASK[reg];
  if (reg == 0x0D)
  {
    // Any write to the shape register restarts the envelope, even with an unchanged value.
    m_s.env_counter = 0;
    m_s.env_step = 0;
    m_s.env_holding = false;
    m_s.env_rising = (data & 0x04) != 0;
  }
}

void YM2610B::WriteADPCMA(u8 reg, u8 data)
{
  const u32 ch = reg & 7;
  if (reg == 0x00)
  {
    for (u32 i = 0; i < NUM_ADPCMA; i++)
    {
      // Bits 0-5 select channels and bit 7 makes the write a stop: 0x03 starts channels 0 and 1,
      // 0x81 stops channel 0. Unselected channels carry on.
      if ((data & (1u << i)) == 0)
        continue;
      ADPCMAChannel& c = m_s.adpcma[i];
      if (data & 0x80)
      {
        c.playing = false;
        continue;
      }
      c.playing = true;
      // The start is copied into the read position here, so a later start write waits for the next
      // key-on, while the end register is read live at each decode.
      c.nibble = static_cast<u32>(c.start) << 9;
      c.acc = 0;
      c.step_index = 0;
    }
    return;
  }
  if (reg == 0x01)
  {
    m_s.adpcma_total = data & 0x3F;
    return;
  }
  if (ch >= NUM_ADPCMA)
    return;

  ADPCMAChannel& c = m_s.adpcma[ch];
  if ((reg & 0xF8) == 0x08)
  {
    c.pan_level = data & 0xDF;
    return;
  }
  // 0x10/0x18: start low/high, 0x20/0x28: end low/high.
  if (reg >= 0x10)
    SetRegisterByte(reg < 0x20 ? &c.start : &c.end, (reg >> 3) & 1, data);
}

void YM2610B::WriteADPCMB(u8 reg, u8 data)
{
  switch (reg)
  {
    case 0x10:
      m_s.b_control1 = data & 0x91;
      // Bit 0 overrides the start bit 7, so 0x81 stops. Each starting write begins the sample
      // afresh, even while one plays. Bit 4 is the repeat bit RenderADPCMB tests.
      m_s.b_playing = (data & 0x81) == 0x80;
      if (m_s.b_playing)
      {
        m_s.b_nibble = static_cast<u32>(m_s.b_start) << 9;
        m_s.b_position = 0;
        m_s.b_acc = 0;
        m_s.b_delta = ADPCMB_DELTA_MIN;
      }
      break;
    case 0x11:
      m_s.b_control2 = data & 0xC0;
      break;
    case 0x12:
    case 0x13:
      SetRegisterByte(&m_s.b_start, reg & 1, data);
      break;
    case 0x14:
    case 0x15:
      SetRegisterByte(&m_s.b_end, reg & 1, data);
      break;
    case 0x19:
    case 0x1A:
      SetRegisterByte(&m_s.b_delta_n, (reg & 1) ^ 1, data);
      break;
    case 0x1B:
      m_s.b_level = data;
      break;
    case 0x1C:
      // A set bit clears its flag and also keeps SetEndFlag from raising it until a later write
      // has that bit clear.
      m_s.flag_mask = data & END_FLAG_BITS;
      m_s.end_flags &= static_cast<u8>(~data);
      break;
    default:
      break;
  }
}

void YM2610B::SetEndFlag(u8 bit)
{
  if ((m_s.flag_mask & bit) == 0)
    m_s.end_flags |= bit;
}

u32 YM2610B::TimerAPeriod() const
{
  // Larger register values give shorter periods: 1023 is 144 clocks and 0 is 147456.
  return CLOCKS_PER_FRAME * (1024 - m_s.timer_a);
}

u32 YM2610B::TimerBPeriod() const
{
  return CLOCKS_PER_FRAME * 16 * (256 - m_s.timer_b);
}

void YM2610B::EngineModeWrite(u8 data)
{
  const u8 old = m_s.mode;
  m_s.mode = data & 0xCF;
  // Bits 4 and 5 clear flags A and B once; mode does not keep them.
  m_s.status &= static_cast<u8>(~((data >> 4) & 3));

  const u32 periods[2] = {TimerAPeriod(), TimerBPeriod()};
  for (u32 t = 0; t < 2; t++)
  {
    // Comparing with the old load bits means that rewriting a set bit leaves the running count
    // alone instead of restarting it.
    const bool was_loaded = (old >> t) & 1;
    const bool loaded = (data >> t) & 1;
    if (loaded && !was_loaded)
      m_intf.SetTimer(t, static_cast<s32>(periods[t]));
    else if (!loaded && was_loaded)
      m_intf.SetTimer(t, -1);
  }
  EngineCheckInterrupts();
}

void YM2610B::EngineCheckInterrupts()
{
  const bool irq = (m_s.status & 3) != 0;
  if (irq == m_s.irq)
    return;
  m_s.irq = irq;
  m_intf.UpdateIRQ(irq);
}

void YM2610B::EngineTimerExpired(u32 timer)
{
  if (timer > 1)
    return;
  // The enable bit gates the flag, not the timer, which is armed again below while its load bit is
  // set.
  if (m_s.mode & (0x04u << timer))
    m_s.status |= static_cast<u8>(1u << timer);
  if (m_s.mode & (1u << timer))
    m_intf.SetTimer(timer, static_cast<s32>(timer == 0 ? TimerAPeriod() : TimerBPeriod()));
  m_intf.SyncCheckInterrupts();
}

YM2610B::EnvelopePhase YM2610B::GetEnvelopePhase(u32 ch, u32 op) const
{
  return static_cast<EnvelopePhase>(m_s.fm[ch].op[op].env_phase);
}

u16 YM2610B::GetEnvelopeAttenuation(u32 ch, u32 op) const
{
  return m_s.fm[ch].op[op].env_att;
}

void YM2610B::DoState(StateWrapper& sw, State& s)
{
  // One field list serves saving and loading, which keeps the two in step. Its order is the saved
  // format, so adding, removing or moving a field needs a new STATE_VERSION.
  for (u8* field : {&s.address, &s.status, &s.end_flags, &s.flag_mask, &s.mode})
    sw.Do(field);
  sw.Do(&s.irq);
  sw.Do(&s.timer_a);
  sw.Do(&s.timer_b);
  sw.Do(&s.lfo);
  sw.Do(&s.lfo_step);
  sw.Do(&s.lfo_sub);
  sw.Do(&s.eg_counter);
  sw.Do(&s.eg_sub);

  for (FMChannel& ch : s.fm)
  {
    for (Operator& op : ch.op)
    {
      sw.Do(&op.phase);
      sw.Do(&op.env_att);
      sw.Do(&op.env_phase);
      sw.Do(&op.key_on);
      sw.Do(&op.ssg_inverted);
      for (u8* field : {&op.dt, &op.mul, &op.tl, &op.ks, &op.ar, &op.am, &op.dr, &op.sr, &op.sl, &op.rr, &op.ssg_eg})
        sw.Do(field);
    }
    sw.Do(&ch.fnum);
    for (u8* field : {&ch.block, &ch.latch, &ch.feedback, &ch.algorithm, &ch.pan, &ch.ams, &ch.pms})
      sw.Do(field);
    sw.DoArray(ch.fb_out.data(), ch.fb_out.size());
  }
  sw.DoArray(s.ch3_fnum.data(), s.ch3_fnum.size());
  sw.DoArray(s.ch3_block.data(), s.ch3_block.size());
  sw.Do(&s.ch3_latch);

  sw.DoArray(s.ssg_regs.data(), s.ssg_regs.size());
  sw.DoArray(s.ssg_counter.data(), s.ssg_counter.size());
  sw.Do(&s.ssg_tone_out);
  sw.Do(&s.noise_counter);
  sw.Do(&s.lfsr);
  sw.Do(&s.env_counter);
  sw.Do(&s.env_step);
  sw.Do(&s.env_rising);
  sw.Do(&s.env_holding);

  for (ADPCMAChannel& c : s.adpcma)
  {
    sw.Do(&c.playing);
    sw.Do(&c.pan_level);
    sw.Do(&c.start);
    sw.Do(&c.end);
    sw.Do(&c.nibble);
    sw.Do(&c.acc);
    sw.Do(&c.step_index);
  }
  sw.Do(&s.adpcma_total);
  sw.Do(&s.adpcma_divider);

  sw.Do(&s.b_control1);
  sw.Do(&s.b_control2);
  sw.Do(&s.b_start);
  sw.Do(&s.b_end);
  sw.Do(&s.b_delta_n);
  sw.Do(&s.b_level);
  sw.Do(&s.b_playing);
  sw.Do(&s.b_nibble);
  sw.Do(&s.b_position);
  sw.Do(&s.b_acc);
  sw.Do(&s.b_delta);
}

bool YM2610B::StateValid(const State& s)
{
  for (const FMChannel& ch : s.fm)
  {
    for (const Operator& op : ch.op)
    {
      const u8 limits[][2] = {{op.env_phase, ENV_RELEASE}, {op.dt, 7}, {op.mul, 15}, {op.tl, 127}, {op.ks, 3},
                              {op.ar, 31}, {op.am, 1}, {op.dr, 31}, {op.sr, 31}, {op.sl, 15}, {op.rr, 15},
                              {op.ssg_eg, 15}};
      for (const auto& [value, limit] : limits)
      {
        if (value > limit)
          return false;
      }
      if (op.phase > PHASE_MASK || op.env_att > ENV_SILENT)
        return false;
    }
    if (ch.fnum > 0x7FF || ch.block > 7 || ch.latch > 0x3F || ch.feedback > 7 || ch.algorithm > 7 ||
        (ch.pan & 0x3F) != 0 || ch.ams > 3 || ch.pms > 7)
      return false;
  }
  for (u32 i = 0; i < 3; i++)
  {
    if (s.ch3_fnum[i] > 0x7FF || s.ch3_block[i] > 7)
      return false;
  }
  for (u32 r = 0; r < s.ssg_regs.size(); r++)
  {
    if ((s.ssg_regs[r] & ~SSG_REGISTER_MASK[r]) != 0)
      return false;
  }
  for (const u32 counter : s.ssg_counter)
  {
    if (counter >= SSG_TONE_COUNTER_LIMIT)
      return false;
  }
  for (const ADPCMAChannel& c : s.adpcma)
  {
    if (c.step_index >= ADPCMA_STEPS || c.acc < -2048 || c.acc > 2047 || (c.pan_level & 0x20) != 0 ||
        (c.playing && !NibbleInRange(c.nibble, c.start, c.end)))
      return false;
  }

  // The SSG counters are checked against the longest possible period, not the current one, since a
  // shorter period may have been written after the last frame. A zero lfsr is refused because the
  // noise could never start again.
  return s.ch3_latch <= 0x3F && s.status <= 3 && (s.end_flags & ~END_FLAG_BITS) == 0 &&
         (s.flag_mask & ~END_FLAG_BITS) == 0 && (s.mode & 0x30) == 0 && s.timer_a <= 1023 && s.lfo <= 15 &&
         s.lfo_step <= 127 && s.lfo_sub < 256 && s.eg_sub < 3 && s.ssg_tone_out <= 7 &&
         s.noise_counter < SSG_NOISE_COUNTER_LIMIT && s.lfsr != 0 && s.lfsr <= 0x1FFFF &&
         s.env_counter < SSG_ENV_COUNTER_LIMIT && s.env_step <= 31 && s.adpcma_total <= 63 &&
         s.adpcma_divider < 3 && (s.b_control1 & ~0x91) == 0 && (s.b_control2 & ~0xC0) == 0 &&
         s.b_position < 0x10000 && s.b_acc >= -32768 && s.b_acc <= 32767 && s.b_delta >= ADPCMB_DELTA_MIN &&
         s.b_delta <= ADPCMB_DELTA_MAX && (!s.b_playing || NibbleInRange(s.b_nibble, s.b_start, s.b_end));
}

std::vector<u8> YM2610B::SaveState() const
{
  std::vector<u8> buffer(STATE_BUFFER_SIZE);
  StateWrapper sw(buffer.data(), buffer.size(), StateWrapper::Mode::Write, STATE_VERSION);
  // DoState needs a mutable State because it also loads, so this const method hands it a copy.
  State copy = m_s;
  sw.DoMarker(STATE_MARKER);
  u32 version = STATE_VERSION;
  sw.Do(&version);
  DoState(sw, copy);
  buffer.resize(static_cast<size_t>(sw.GetPosition()));
  return buffer;
}

bool YM2610B::RestoreState(std::span<const u8> data, Error* error)
{
  // Tested before the copy below, so an oversized blob costs no allocation.
  if (data.size() > MAX_STATE_SIZE)
  {
    Error::SetStringFmt(error, "YM2610B state has {} bytes; at most {} are accepted.", data.size(), MAX_STATE_SIZE);
    return false;
  }

  std::vector<u8> buffer(data.begin(), data.end());
  StateWrapper sw(buffer.data(), buffer.size(), StateWrapper::Mode::Read, STATE_VERSION);
  if (!sw.DoMarker(STATE_MARKER))
  {
    Error::SetStringView(error, "YM2610B state has no chip marker.");
    return false;
  }
  u32 version = 0;
  sw.Do(&version);
  if (sw.HasError() || version != STATE_VERSION)
  {
    Error::SetStringFmt(error, "YM2610B state has version {}; expected {}.", version, STATE_VERSION);
    return false;
  }

  State loaded = m_s;
  DoState(sw, loaded);
  if (sw.HasError() || sw.GetPosition() != buffer.size())
  {
    Error::SetStringView(error, "YM2610B state is truncated or has trailing bytes.");
    return false;
  }
  if (!StateValid(loaded))
  {
    Error::SetStringView(error, "YM2610B state has a value out of range.");
    return false;
  }
  m_s = loaded;
  return true;
}

} // namespace OPN
