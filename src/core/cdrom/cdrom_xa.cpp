/*
 * Decodes XA-ADPCM sectors to 16-bit samples and resamples them to 44.1 kHz stereo frames, handed
 * one by one to a sink. DecodeSector picks a decoder from the coding byte and returns the number
 * of samples per channel, which Resample takes as its count along with the same coding byte. At
 * 37.8 kHz six input samples give seven frames, at 18.9 kHz three give seven. The ADPCM history
 * and the resampler state carry over from call to call, so a stream must keep its own and be fed
 * in order.
 */
#include "core/cdrom/cdrom_xa.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace CDROM::XA {
namespace {

// Prediction weights in 1/64ths for the previous sample and the one before it.
constexpr std::array<std::array<s32, 2>, 4> s_filter_table = {{{0, 0}, {60, 0}, {115, -52}, {98, -55}}};

// One row for each of the seven frames made from six samples, in 1/32768ths. Column k weights the
// ring entry k places behind the given position.
constexpr std::array<std::array<s16, 29>, 7> s_t37 = {{
  {0, 0, 0, 0, 0, -2, 10, -34, 65, -84, 52, 9, -266, 1024, -2680, 9036, 26516, -6016, 3021, -1571, 848, -365, 107, 10,
   -16, 17, -8, 3, -1},
  {0, 0, 0, -2, 0, 3, -19, 60, -75, 162, -227, 306, -67, -615, 3229, 29883, -4532, 2488, -1471, 882, -424, 166, -27, 5,
   6, -8, 3, -1, 0},
  {0, 0, -1, 3, -2, -5, 31, -74, 179, -402, 689, -926, 1272, -1446, 31033, -1446, 1272, -926, 689, -402, 179, -74, 31,
   -5, -2, 3, -1, 0, 0},
  {0, -1, 3, -8, 6, 5, -27, 166, -424, 882, -1471, 2488, -4532, 29883, 3229, -615, -67, 306, -227, 162, -75, 60, -19, 3,
   0, -2, 0, 0, 0},
  {-1, 3, -8, 17, -16, 10, 107, -365, 848, -1571, 3021, -6016, 26516, 9036, -2680, 1024, -266, 9, 52, -84, 65, -34, 10,
   -1, 0, 1, 0, 0, 0},
  {2, -8, 16, -35, 43, 26, -235, 635, -1352, 2810, -5882, 21472, 15367, -4681, 2062, -839, 347, -68, -23, 70, -35, 17,
   -5, 0, 0, 0, 0, 0, 0},
  {-5, 17, -35, 70, -23, -68, 347, -839, 2062, -4681, 15367, 21472, -5882, 2810, -1352, 635, -235, 26, 43, -35, 16, -8,
   2, 0, 0, 0, 0, 0, 0},
}};

// Here the columns run the other way from s_t37: column 0 weights the oldest of the 25 samples.
constexpr std::array<std::array<s16, 25>, 4> s_t18_half = {{
  {0, -5, 17, -35, 70, -23, -68, 347, -839, 2062, -4681, 15367, 21472, -5882, 2810, -1352, 635, -235, 26, 43, -35, 16,
   -8, 2, 0},
  {0, -2, 10, -34, 65, -84, 52, 9, -266, 1024, -2680, 9036, 26516, -6016, 3021, -1571, 848, -365, 107, 10, -16, 17, -8,
   3, -1},
  {-2, 0, 3, -19, 60, -75, 162, -227, 306, -67, -615, 3229, 29883, -4532, 2488, -1471, 882, -424, 166, -27, 5, 6, -8, 3,
   -1},
  {-1, 3, -2, -5, 31, -74, 179, -402, 689, -926, 1272, -1446, 31033, -1446, 1272, -926, 689, -402, 179, -74, 31, -5, -2,
   3, -1},
}};

// Rows 4-6 are rows 2-0 reversed.
constexpr std::array<std::array<s16, 25>, 7> MakeT18()
{
  std::array<std::array<s16, 25>, 7> t{};
  for (u32 r = 0; r < 4; r++)
    t[r] = s_t18_half[r];
  // Row 4, for example, is row 2 read backwards.
  for (u32 r = 4; r < 7; r++)
    for (u32 k = 0; k < 25; k++)
      t[r][k] = s_t18_half[6 - r][24 - k];
  return t;
}
constexpr std::array<std::array<s16, 25>, 7> s_t18 = MakeT18();

template<bool EIGHT_BIT>
void DecodeUnit(const u8* group, u32 unit, s32* history, s16* out, u32 stride)
{
  const u8 param = group[4 + unit];
  u32 shift = param & 0x0F;
  // Shift values 13 to 15 act as 9.
  if (shift > 12)
    shift = 9;
  const u32 filter = (param >> 4) & 3;
  const s32 k0 = s_filter_table[filter][0];
  const s32 k1 = s_filter_table[filter][1];
  s32 p1 = history[0];
  s32 p2 = history[1];
  for (u32 k = 0; k < 28; k++)
  {
    // Each 4-byte word holds sample k of all units. For 4-bit sound, unit 5 is the high nibble of
    // byte 2.
    const u8* w = group + 16 + k * 4;
    s16 raw;
    // The sample goes to the top of 16 bits, so the arithmetic shift that follows extends its
    // sign: nibble 0xF becomes -4096, and a shift of 12 makes that -1.
    if constexpr (EIGHT_BIT)
      raw = static_cast<s16>(static_cast<u16>(w[unit]) << 8);
    else
      raw = static_cast<s16>(static_cast<u16>(((w[unit / 2] >> ((unit & 1) * 4)) & 0x0F)) << 12);
    // Each product is shifted on its own. With filter 2 and both earlier samples at 640, the
    // prediction is 1150 - 520 = 630.
    s32 s = (static_cast<s32>(raw) >> shift) + ((k0 * p1) >> 6) + ((k1 * p2) >> 6);
    // Output stays within -32767 to 32767, and the limited value is also what the next prediction
    // uses.
    if (s < -32766)
      s = -32767;
    else if (s > 32767)
      s = 32767;
    out[k * stride] = static_cast<s16>(s);
    p2 = p1;
    p1 = s;
  }
  history[0] = p1;
  history[1] = p2;
}

template<bool EIGHT_BIT, bool STEREO>
u32 DecodeGroups(const u8* audio, std::array<s32, 4>& history, s16* out)
{
  constexpr u32 units = EIGHT_BIT ? 4 : 8;
  constexpr u32 per_group = units * 28;
  for (u32 g = 0; g < GROUPS_PER_SECTOR; g++)
  {
    const u8* group = audio + g * GROUP_SIZE;
    s16* gout = out + g * per_group;
    for (u32 u = 0; u < units; u++)
    {
      // Even units are left and odd ones right, each side with its own pair of history values.
      // Unit 3 writes every second sample from index 57. In mono the units follow one another in
      // time and share one history.
      if constexpr (STEREO)
        DecodeUnit<EIGHT_BIT>(group, u, &history[(u & 1) * 2], gout + (u / 2) * 56 + (u & 1), 2);
      else
        DecodeUnit<EIGHT_BIT>(group, u, &history[0], gout + u * 28, 1);
    }
  }
  return STEREO ? (GROUPS_PER_SECTOR * per_group / 2) : (GROUPS_PER_SECTOR * per_group);
}

s16 Clamp16(s32 v)
{
  return static_cast<s16>(std::clamp(v, -32768, 32767));
}

u32 MakeFrame(s16 left, s16 right)
{
  // Going through u16 keeps the sign bits of a negative left sample out of the right half: left -1
  // with right 0 gives 0x0000FFFF.
  return static_cast<u32>(static_cast<u16>(left)) | (static_cast<u32>(static_cast<u16>(right)) << 16);
}

// The 37.8 kHz table as weights over a contiguous window of the 32 newest samples, oldest
// first: lane 0 is the sample 32 back (tap 0), lanes 4-31 are taps 28 down to 1; lanes 1-3 are 0.
constexpr std::array<std::array<s16, 32>, 7> MakeWindowT37()
{
  std::array<std::array<s16, 32>, 7> w{};
  for (u32 row = 0; row < 7; row++)
  {
    // On this path ring_pos is the next slot to write, which holds the oldest entry, and tap 0
    // reads just that slot. Hence it lands in lane 0.
    w[row][0] = s_t37[row][0];
    for (u32 lane = 4; lane < 32; lane++)
      w[row][lane] = s_t37[row][32 - lane];
  }
  return w;
}
// The aligned load in WindowSum37 needs 16-byte alignment; rows of 64 bytes keep it for each row.
alignas(16) constexpr std::array<std::array<s16, 32>, 7> s_window_t37 = MakeWindowT37();

// Sum of (sample x weight) >> 15 over the 32 lanes, each product shifted on its own.
s32 WindowSum37(const s16* window, const s16* weights)
{
#if defined(__SSE2__)
  __m128i acc = _mm_setzero_si128();
  for (u32 i = 0; i < 32; i += 8)
  {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(window + i));
    const __m128i b = _mm_load_si128(reinterpret_cast<const __m128i*>(weights + i));
    // The low and high halves are interleaved into full 32-bit products, so that each can be
    // shifted before adding. Two products of 20000 must give 0 + 0, whereas adding first would
    // give 40000 >> 15 = 1.
    const __m128i lo = _mm_mullo_epi16(a, b);
    const __m128i hi = _mm_mulhi_epi16(a, b);
    acc = _mm_add_epi32(acc, _mm_srai_epi32(_mm_unpacklo_epi16(lo, hi), 15));
    acc = _mm_add_epi32(acc, _mm_srai_epi32(_mm_unpackhi_epi16(lo, hi), 15));
  }
  // Two folds add the four partial sums into the lowest lane.
  acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, _MM_SHUFFLE(1, 0, 3, 2)));
  acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_cvtsi128_si32(acc);
#else
  s32 sum = 0;
  for (u32 i = 0; i < 32; i++)
    sum += (static_cast<s32>(window[i]) * weights[i]) >> 15;
  return sum;
#endif
}

// The ring unrolled into a line: the 32 samples before the block, oldest first, then the block.
template<bool STEREO>
u32 LineUp37(const s16* in, u32 count, const ResamplerState& st, s16* lines)
{
  constexpr u32 channels = STEREO ? 2 : 1;
  const u32 stride = 32 + count;
  for (u32 c = 0; c < channels; c++)
  {
    s16* line = lines + c * stride;
    for (u32 j = 0; j < 32; j++)
      line[j] = st.rings[c][(st.ring_pos + j) & 31];
    for (u32 i = 0; i < count; i++)
      line[32 + i] = in[i * channels + c];
  }
  return stride;
}

// At most this many samples (per channel) are lined up at once.
constexpr u32 LINE_BLOCK = 2016;

// Takes at most LINE_BLOCK samples per channel, the size of the line buffer. phase_counter is the
// number of samples up to and including the next one that gives output, so it must come in as at
// least 1; 0 would wrap at the decrement.
template<bool STEREO>
void Resample37Block(const s16* in, u32 count, ResamplerState& st, FrameSink sink, void* opaque)
{
  alignas(16) std::array<s16, 2 * (32 + LINE_BLOCK)> lines;
  const u32 stride = LineUp37<STEREO>(in, count, st, lines.data());
  const s16* left = lines.data();
  const s16* right = STEREO ? (lines.data() + stride) : left;

  u32 phase = st.phase_counter;
  for (u32 i = 0; i < count; i++)
  {
    // With a phase of 2, sample 0 is skipped, sample 1 gives seven frames, and the next burst
    // comes at sample 7.
    if (--phase != 0)
      continue;
    // The window ends with sample i.
    for (u32 row = 0; row < 7; row++)
    {
      const s16 l = Clamp16(WindowSum37(left + i + 1, s_window_t37[row].data()));
      const s16 r = STEREO ? Clamp16(WindowSum37(right + i + 1, s_window_t37[row].data())) : l;
      sink(opaque, MakeFrame(l, r));
    }
    phase = 6;
  }

  // The newest 32 samples go back into the ring.
  st.phase_counter = static_cast<u8>(phase);
  st.ring_pos = static_cast<u8>((st.ring_pos + count) & 31);
  for (u32 c = 0; c < (STEREO ? 2u : 1u); c++)
  {
    // These are entries count to count + 31 of the line, so a block shorter than 32 keeps part of
    // the old history: 10 new samples leave 22 old ones in the ring.
    for (u32 j = 0; j < 32; j++)
      st.rings[c][(st.ring_pos + j) & 31] = lines[c * stride + count + j];
  }
}

template<bool STEREO>
void Resample37(const s16* in, u32 count, ResamplerState& st, FrameSink sink, void* opaque)
{
  constexpr u32 channels = STEREO ? 2 : 1;
  // The state carries across the cut between blocks, so the output is the same as from a single
  // pass.
  for (u32 done = 0; done < count;)
  {
    const u32 block = std::min(count - done, LINE_BLOCK);
    Resample37Block<STEREO>(in + done * channels, block, st, sink, opaque);
    done += block;
  }
}

// phase_counter is also the table row: each frame adds 3, and each input sample takes off 7. From
// 0 the rows run 0, 3, 6, then 2, 5 after one sample and 1, 4 after another; the third sample
// brings it back to 0.
template<bool STEREO>
void Resample18(const s16* in, u32 count, ResamplerState& st, FrameSink sink, void* opaque)
{
  u32 written = 0;
  for (;;)
  {
    bool wrote = false;
    if (st.phase_counter >= 7)
    {
      if (written == count)
        break;
      st.phase_counter -= 7;
      // Unlike the 37.8 kHz path, ring_pos here moves first and then names the newest sample.
      st.ring_pos = (st.ring_pos + 1) & 31;
      st.rings[0][st.ring_pos] = in[STEREO ? written * 2 : written];
      if constexpr (STEREO)
        st.rings[1][st.ring_pos] = in[written * 2 + 1];
      written++;
      wrote = true;
    }
    const s16 l = Interpolate18(st.rings[0], st.phase_counter, st.ring_pos);
    const s16 r = STEREO ? Interpolate18(st.rings[1], st.phase_counter, st.ring_pos) : l;
    sink(opaque, MakeFrame(l, r));
    st.phase_counter += 3;
    // Stops after the first frame that follows the last sample; further frames due before the next
    // sample come at the start of the next call.
    if (wrote && written == count)
      break;
  }
}

} // namespace

s16 Interpolate37(const std::array<s16, 32>& ring, u32 row, u32 position)
{
  s32 sum = 0;
  // Shifts each product before adding, as WindowSum37 does, so both round alike.
  for (u32 k = 0; k < 29; k++)
    sum += (static_cast<s32>(ring[(position - k) & 31]) * s_t37[row][k]) >> 15;
  return Clamp16(sum);
}

s16 Interpolate18(const std::array<s16, 32>& ring, u32 row, u32 position)
{
  s32 sum = 0;
  // Covers the 25 entries just before position, not position itself. The products are added at
  // full precision and shifted once; the largest row has absolute weights totalling 56030, so the
  // sum fits in 32 bits.
  for (u32 k = 0; k < 25; k++)
    sum += static_cast<s32>(ring[(position - 25 + k) & 31]) * s_t18[row][k];
  return Clamp16(sum >> 15);
}

u32 DecodeSector(const u8* audio, u8 coding, std::array<s32, 4>& history, s16* out)
{
  const bool stereo = (coding & 0x01) != 0;
  const bool eight_bit = (coding & 0x10) != 0;
  if (eight_bit)
    return stereo ? DecodeGroups<true, true>(audio, history, out) : DecodeGroups<true, false>(audio, history, out);
  return stereo ? DecodeGroups<false, true>(audio, history, out) : DecodeGroups<false, false>(audio, history, out);
}

void Resample(const s16* in, u32 count, u8 coding, ResamplerState& state, FrameSink sink, void* opaque)
{
  const bool stereo = (coding & 0x01) != 0;
  // Bit 2 of the coding byte selects the 18.9 kHz path.
  if (coding & 0x04)
  {
    if (stereo)
      Resample18<true>(in, count, state, sink, opaque);
    else
      Resample18<false>(in, count, state, sink, opaque);
  }
  else
  {
    if (stereo)
      Resample37<true>(in, count, state, sink, opaque);
    else
      Resample37<false>(in, count, state, sink, opaque);
  }
}

} // namespace CDROM::XA
