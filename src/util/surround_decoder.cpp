/*
 * Upmixes stereo blocks in the frequency domain. DecodeBlock keeps half a block of history and
 * runs Decode twice, half a block apart. Decode windows and transforms both sides, MapBin turns
 * each bin between DC and Nyquist into one value per channel, and the inverse transforms are
 * overlap-added into the interleaved output. MapBin gets a position from PlaceOnField and reads
 * the gains there from tables that are built once and shared by all decoders. History and output
 * carry over between calls, so blocks must arrive in stream order, and the output trails the input
 * by half a block.
 */
#include "util/surround_decoder.h"

#include <kiss_fftr.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

// Decode casts between Complex, which is two floats, and kiss_fft_cpx. A KISS FFT built with
// double or 16-bit scalars stops here at compile time.
static_assert(sizeof(kiss_fft_cpx) == 2 * sizeof(float), "spectra are handed to the FFT as they are");

namespace {

constexpr double PI = std::numbers::pi;
constexpr u32 MAP_SIZE = SurroundDecoder::MAP_SIZE;
constexpr u32 SETUP_COUNT = static_cast<u32>(SurroundDecoder::ChannelSetup::Count);
constexpr u32 MAX_MAPPED_CHANNELS = 7;

struct SetupInfo
{
  u32 channels; // including the LFE slot
  // Speaker direction of each non-LFE channel, radians clockwise from the front.
  std::array<double, MAX_MAPPED_CHANNELS> angles;
  // Which side's phase a channel takes: -1 left, 0 the sum, +1 right.
  std::array<s8, MAX_MAPPED_CHANNELS> lateral;
};

constexpr double FRONT = PI / 4;
constexpr double SIDE = PI / 2;
constexpr double BACK = 3 * PI / 4;

// Indexed by ChannelSetup, so the rows must follow the order of the enum. The speaker order is
// also the interleaving order of the output, with the LFE slot last: 6 channels go with five
// angles.
constexpr std::array<SetupInfo, SETUP_COUNT> s_setups = {{
  {3, {-FRONT, FRONT}, {-1, 1}},
  {5, {-FRONT, FRONT, -BACK, BACK}, {-1, 1, -1, 1}},
  {6, {-FRONT, 0.0, FRONT, -BACK, BACK}, {-1, 0, 1, -1, 1}},
  {8, {-FRONT, 0.0, FRONT, -SIDE, SIDE, -BACK, BACK}, {-1, 0, 1, -1, 1, -1, 1}},
}};

// The measured front-left rows of the stereo setup; front-right is their mirror image.
constexpr std::array<float, MAP_SIZE> s_stereo_front_row = {
  1.0000f, 0.9985f, 0.9938f, 0.9845f, 0.9699f, 0.9483f, 0.9191f, 0.8796f, 0.8320f, 0.7738f, 0.7071f,
  0.6320f, 0.5534f, 0.4741f, 0.3923f, 0.3156f, 0.2419f, 0.1736f, 0.1097f, 0.0523f, 0.0000f};
constexpr std::array<float, MAP_SIZE> s_stereo_middle_row = {
  0.9487f, 0.9493f, 0.9401f, 0.9189f, 0.8898f, 0.8512f, 0.8080f, 0.7589f, 0.7117f, 0.6736f, 0.6422f,
  0.6120f, 0.5782f, 0.5400f, 0.4984f, 0.4526f, 0.4012f, 0.3514f, 0.3043f, 0.2864f, 0.3162f};
constexpr std::array<float, MAP_SIZE> s_stereo_rear_row = {
  0.8944f, 0.8852f, 0.8746f, 0.8619f, 0.8474f, 0.8305f, 0.8108f, 0.7886f, 0.7636f, 0.7363f, 0.7076f,
  0.6766f, 0.6457f, 0.6155f, 0.5853f, 0.5577f, 0.5315f, 0.5076f, 0.4855f, 0.4657f, 0.4472f};

// Distance from the centre to the edge of the square field in direction theta.
double EdgeDistance(double theta)
{
  // Equals 1 / max(|sin|, |cos|): 1 straight ahead or to the side, sqrt(2) at 45 degrees. At theta
  // = 0 the first root becomes infinite and the minimum picks the second, which is 1.
  const double t = std::tan(theta);
  return std::min(std::sqrt(1.0 + 1.0 / (t * t)), std::sqrt(1.0 + t * t));
}

// Maps the 21 grid indices onto -1 to +1: index 0 gives -1, 10 gives 0 and 20 gives +1. MapBin
// applies the inverse, (v + 1) * 10.
double MapCoordinate(u32 index)
{
  return static_cast<double>(index) / 10.0 - 1.0;
}

// Stereo: the three measured rows, the rows between them interpolated and scaled so that the
// squares of left and right sum to one.
void BuildStereoMaps(SurroundDecoder::GainMap* maps)
{
  SurroundDecoder::GainMap& left = maps[0];
  for (u32 row = 0; row < MAP_SIZE; row++)
  {
    // Row 0 is the rear, 10 the middle and 20 the front. Row 5 blends rear and middle with t =
    // 0.5, row 15 middle and front with t = 0.5.
    const bool rear_half = (row <= 10);
    const std::array<float, MAP_SIZE>& lower = rear_half ? s_stereo_rear_row : s_stereo_middle_row;
    const std::array<float, MAP_SIZE>& upper = rear_half ? s_stereo_middle_row : s_stereo_front_row;
    const double t = static_cast<double>(rear_half ? row : (row - 10)) / 10.0;
    for (u32 col = 0; col < MAP_SIZE; col++)
      left[row * MAP_SIZE + col] = static_cast<float>(lower[col] + (upper[col] - lower[col]) * t);
  }
  // Puts the measured values back exactly, free of the rounding of the interpolation above.
  std::copy(s_stereo_rear_row.begin(), s_stereo_rear_row.end(), &left[0]);
  std::copy(s_stereo_middle_row.begin(), s_stereo_middle_row.end(), &left[10 * MAP_SIZE]);
  std::copy(s_stereo_front_row.begin(), s_stereo_front_row.end(), &left[20 * MAP_SIZE]);
  for (u32 row = 0; row < MAP_SIZE; row++)
  {
    // The measured rows stay unscaled. Scaling would change them: at the centre of the middle row
    // the squares sum to 2 * 0.6422^2, about 0.825, not one.
    if (row == 0 || row == 10 || row == 20)
      continue;

    // A separate row is needed because each column also reads its mirror column. Scaling in place
    // would feed already scaled values to the second half of the row.
    std::array<float, MAP_SIZE> scaled;
    for (u32 col = 0; col < MAP_SIZE; col++)
    {
      const double l = left[row * MAP_SIZE + col];
      const double r = left[row * MAP_SIZE + (MAP_SIZE - 1 - col)];
      scaled[col] = static_cast<float>(l / std::sqrt(l * l + r * r));
    }
    std::copy(scaled.begin(), scaled.end(), &left[row * MAP_SIZE]);
  }
  for (u32 row = 0; row < MAP_SIZE; row++)
  {
    for (u32 col = 0; col < MAP_SIZE; col++)
      maps[1][row * MAP_SIZE + col] = left[row * MAP_SIZE + (MAP_SIZE - 1 - col)];
  }
}

// Other setups: a point at full distance pans between the two speakers around it with a sine/cosine
// law; towards the centre the power spreads evenly over every speaker. Squares sum to one at every
// point, and each map is 1.0 at its own speaker.
void BuildPannedMaps(const SetupInfo& info, SurroundDecoder::GainMap* maps)
{
  const u32 speakers = info.channels - 1;
  std::vector<u32> order(speakers);
  for (u32 i = 0; i < speakers; i++)
    order[i] = i;
  // Sorted by angle, neighbours in `order` are neighbours on the circle. The quadraphonic setup
  // gives 2, 0, 1, 3: rear left, front left, front right, rear right.
  std::sort(order.begin(), order.end(), [&info](u32 a, u32 b) { return info.angles[a] < info.angles[b]; });

  for (u32 row = 0; row < MAP_SIZE; row++)
  {
    for (u32 col = 0; col < MAP_SIZE; col++)
    {
      const double x = MapCoordinate(col);
      const double y = MapCoordinate(row);
      // The arguments are x, y rather than y, x, so that 0 is the front and positive angles turn
      // right, as in SetupInfo.
      const double theta = std::atan2(x, y);
      // Distance is relative to the edge of the square, so a corner such as (1, 1) counts as 1.0
      // just like (0, 1).
      const double distance = std::min(std::sqrt(x * x + y * y) / EdgeDistance(theta), 1.0);

      std::array<double, MAX_MAPPED_CHANNELS> pan{};
      for (u32 i = 0; i < speakers; i++)
      {
        const u32 from = order[i];
        const u32 to = order[(i + 1) % speakers];
        double span = info.angles[to] - info.angles[from];
        double offset = theta - info.angles[from];
        // The last pair wraps past the rear: from +135 to -135 degrees the span is -270, which
        // becomes 90 after adding a full turn. The offset is wrapped the same way.
        if (span <= 0.0)
          span += 2 * PI;
        if (offset < 0.0)
          offset += 2 * PI;
        if (offset <= span)
        {
          // For the quadraphonic setup at theta = 0, the pair is -45 and +45 degrees, t is 0.5,
          // and both speakers get 0.7071.
          const double t = offset / span;
          pan[from] = std::cos(t * PI / 2);
          pan[to] = std::sin(t * PI / 2);
          break;
        }
      }

      for (u32 ch = 0; ch < speakers; ch++)
      {
        // Powers are blended, not gains, which keeps their sum at one. At the centre of the field
        // each of four speakers gets power 0.25, so gain 0.5.
        const double power = (1.0 - distance) / speakers + distance * pan[ch] * pan[ch];
        maps[ch][row * MAP_SIZE + col] = static_cast<float>(std::min(std::sqrt(power), 1.0));
      }
    }
  }
}

struct GainMaps
{
  std::array<std::array<SurroundDecoder::GainMap, MAX_MAPPED_CHANNELS>, SETUP_COUNT> maps;

  GainMaps()
  {
    BuildStereoMaps(maps[0].data());
    // Starts at 1 because setup 0 is stereo, filled just above. Each builder writes one map per
    // speaker and none for the LFE slot.
    for (u32 setup = 1; setup < SETUP_COUNT; setup++)
      BuildPannedMaps(s_setups[setup], maps[setup].data());

    // The quadraphonic front pair takes the measured stereo front row.
    for (u32 col = 0; col < MAP_SIZE; col++)
    {
      maps[1][0][20 * MAP_SIZE + col] = s_stereo_front_row[col];
      maps[1][1][20 * MAP_SIZE + col] = s_stereo_front_row[MAP_SIZE - 1 - col];
    }
  }
};

const GainMaps& GetGainMaps()
{
  // Built on the first call; the language guarantees a single initialisation even when several
  // threads arrive together.
  static const GainMaps maps;
  return maps;
}

} // namespace

u32 SurroundDecoder::GetChannelCount(ChannelSetup setup)
{
  return s_setups[static_cast<u32>(setup)].channels;
}

// `channel` runs from 0 to GetChannelCount(setup) - 2. The returned reference stays valid because
// the tables have static storage.
const SurroundDecoder::GainMap& SurroundDecoder::GetGainMap(ChannelSetup setup, u32 channel)
{
  return GetGainMaps().maps[static_cast<u32>(setup)][channel];
}

// `block_size` must be even: the real transforms of KISS FFT need it, and blocks overlap by
// exactly half. The buffers start zeroed, so the first block is decoded against silent history.
SurroundDecoder::SurroundDecoder(ChannelSetup setup, u32 block_size)
  : m_setup(setup), m_block_size(block_size), m_channels(GetChannelCount(setup))
{
  const u32 n = block_size;
  const u32 bins = n / 2 + 1;
  // Builds the shared tables now, so that the first decoded block doesn't have to.
  GetGainMaps();

  // Square root of a periodic Hann window, scaled so that analysis and synthesis together sum to
  // one over the half-overlapping blocks and cancel the unscaled inverse transform.
  m_window = std::make_unique<double[]>(n);
  for (u32 k = 0; k < n; k++)
  {
    const float c = std::cos(static_cast<float>(k) * 2.0f * std::numbers::pi_v<float> / static_cast<float>(n));
    // The window is applied before the forward and after the inverse transform, so its square
    // counts: at k and k + n/2 the squares add up to 1/n, and the inverse transform returns values
    // n times too large.
    m_window[k] = std::sqrt((1.0 - static_cast<double>(c)) * 0.5 / static_cast<double>(n));
  }

  m_left_time = std::make_unique<float[]>(n);
  m_right_time = std::make_unique<float[]>(n);
  m_left_spectrum = std::make_unique<Complex[]>(bins);
  m_right_spectrum = std::make_unique<Complex[]>(bins);
  m_channel_spectra = std::make_unique<Complex[]>(static_cast<size_t>(bins) * m_channels);
  m_inverse_time = std::make_unique<float[]>(n);
  m_forward = kiss_fftr_alloc(static_cast<int>(n), 0, nullptr, nullptr);
  m_inverse = kiss_fftr_alloc(static_cast<int>(n), 1, nullptr, nullptr);
  m_input = std::make_unique<float[]>(static_cast<size_t>(n) * 3);
  m_output = std::make_unique<float[]>(static_cast<size_t>(n) * 3 / 2 * m_channels);
}

SurroundDecoder::~SurroundDecoder()
{
  kiss_fftr_free(m_inverse);
  kiss_fftr_free(m_forward);
}

// `circular_wrap` is in degrees. A wrap of 90, shift 0, depth 1, focus 0 and separations of 1
// leave positions as PlaceOnField first computes them.
void SurroundDecoder::SetFieldParameters(float circular_wrap, float shift, float depth, float focus,
                                         float center_image, float front_separation, float rear_separation)
{
  m_circular_wrap = circular_wrap;
  m_shift = shift;
  m_depth = depth;
  m_focus = focus;
  m_center_image = center_image;
  m_front_separation = front_separation;
  m_rear_separation = rear_separation;
}

// Bins below `low_bin` go wholly to the LFE slot, and those from there up to `high_bin` fade over
// to the other channels.
void SurroundDecoder::SetLFE(bool enabled, float low_bin, float high_bin)
{
  m_lfe_enabled = enabled;
  m_lfe_low = low_bin;
  m_lfe_high = high_bin;
}

void SurroundDecoder::DecodeBlock(const float* block)
{
  const size_t half = m_block_size / 2;
  // The new frames go behind the half block kept from the last call. With N = 4096, frames 0 to
  // 2047 are history and 2048 to 6143 are new, so the two Decode calls start at frames 0 and 2048.
  std::memcpy(&m_input[half * 2], block, sizeof(float) * m_block_size * 2);
  Decode(&m_input[0]);
  Decode(&m_input[half * 2]);
  // Keeps the newest half block as history. It must come after both Decode calls, which still read
  // the frames it overwrites.
  std::memmove(&m_input[0], &m_input[static_cast<size_t>(m_block_size) * 2], sizeof(float) * half * 2);
}

// Reads N stereo frames and advances the output by N/2 frames, so successive calls must pass
// frames N/2 apart.
void SurroundDecoder::Decode(const float* frames)
{
  const u32 n = m_block_size;
  const u32 half = n / 2;
  const u32 bins = half + 1;

  for (u32 k = 0; k < n; k++)
  {
    m_left_time[k] = static_cast<float>(frames[k * 2] * m_window[k]);
    m_right_time[k] = static_cast<float>(frames[k * 2 + 1] * m_window[k]);
  }
  kiss_fftr(m_forward, m_left_time.get(), reinterpret_cast<kiss_fft_cpx*>(m_left_spectrum.get()));
  kiss_fftr(m_forward, m_right_time.get(), reinterpret_cast<kiss_fft_cpx*>(m_right_spectrum.get()));

  for (u32 ch = 0; ch < m_channels; ch++)
  {
    Complex* spectrum = &m_channel_spectra[static_cast<size_t>(ch) * bins];
    // DC and Nyquist are left silent in every channel, since the loop below maps just the bins
    // between them.
    spectrum[0] = {};
    spectrum[half] = {};
  }
  for (u32 bin = 1; bin < half; bin++)
    MapBin(bin);

  // Overlap-add: the finished half moves out, the new block adds in behind it.
  const u32 channels = m_channels;
  float* output = m_output.get();
  // The source and destination overlap, hence memmove. The tail must then be cleared, because the
  // new block is added to what is there.
  std::memmove(output, output + static_cast<size_t>(half) * channels, sizeof(float) * n * channels);
  std::memset(output + static_cast<size_t>(n) * channels, 0, sizeof(float) * half * channels);
  for (u32 ch = 0; ch < channels; ch++)
  {
    kiss_fftri(m_inverse, reinterpret_cast<const kiss_fft_cpx*>(&m_channel_spectra[static_cast<size_t>(ch) * bins]),
               m_inverse_time.get());
    // Starts half a block in: the frames before it got their second and last contribution from the
    // previous call.
    float* dest = output + static_cast<size_t>(half) * channels + ch;
    for (u32 k = 0; k < n; k++)
      dest[static_cast<size_t>(k) * channels] += static_cast<float>(m_window[k] * m_inverse_time[k]);
  }
}

// `a` is the level difference from -1 (left only) to +1 (right only), `p` the phase difference
// from 0 to pi. x has only odd powers of `a` and y only even ones, so swapping the sides mirrors
// the position. Equal, in-phase sides land at x = 0, y = 0.986, near the front; in opposite phase
// y comes to about -1.02 and is clamped to the rear edge.
void SurroundDecoder::PlaceOnField(double a, double p, double* out_x, double* out_y) const
{
  const double a2 = a * a;
  const double a3 = a2 * a;
  const double a4 = a2 * a2;
  const double a5 = a4 * a;
  const double a7 = a5 * a2;
  const double a8 = a4 * a4;
  const double a10 = a8 * a2;
  const double p2 = p * p;
  const double p3 = p2 * p;
  const double p4 = p2 * p2;
  const double p5 = p4 * p;
  const double p6 = p3 * p3;
  const double p7 = p6 * p;
  const double p9 = p7 * p2;
  const double p10 = p5 * p5;
  const double p11 = p10 * p;
  const double p12 = p6 * p6;

  double x = 1.0047 * a + 0.46804 * a * p3 - 0.2042 * a * p4 + 0.0080586 * a * p7 - 0.0001526 * a * p10 -
             0.073512 * a3 * p - 0.2499 * a3 * p4 + 0.016932 * a3 * p7 - 0.00027707 * a3 * p10 +
             0.048105 * a5 * p7 - 0.0065947 * a5 * p10 + 0.0016006 * a5 * p11 - 0.0071132 * a7 * p9 +
             0.0022336 * a7 * p11 - 0.0004804 * a7 * p12;
  double y = 0.98592 - 0.62237 * p + 0.077875 * p2 - 0.0026929 * p5 + 0.4971 * a2 * p - 0.00032124 * a2 * p6 +
             0.0000092491 * a4 * p10 + 0.051549 * a8 + 1.0727e-14 * a10;
  x = std::clamp(x, -1.0, 1.0);
  y = std::clamp(y, -1.0, 1.0);

  if (m_circular_wrap != 90.0f)
  {
    const double theta = std::atan2(x, y);
    const double distance = std::sqrt(x * x + y * y);
    const double wrap = m_circular_wrap * PI / 180.0;
    // Spreads the front quarter, +-45 degrees, over `wrap` degrees and fits the rest of the circle
    // into what remains. With a wrap of 180, 45 degrees becomes 90 and 90 becomes 120, while 180
    // stays. The branches meet at wrap / 2.
    const double new_theta = (std::abs(theta) < PI / 4) ?
                               (theta * wrap / (PI / 2)) :
                               (std::copysign(1.0, theta) * (PI - std::abs(theta)) * (wrap - 2 * PI) / (3 * PI / 2) + PI);
    // Keeps the relative distance to the edge, which differs between the old and new directions.
    const double length = distance / EdgeDistance(theta) * EdgeDistance(new_theta);
    x = std::clamp(std::sin(new_theta) * length, -1.0, 1.0);
    y = std::clamp(std::cos(new_theta) * length, -1.0, 1.0);
  }

  // A positive shift moves the position back; depth then scales its distance from the front edge.
  // y = 0 with shift 0.2 and depth 0.5 gives 1 - 1.2 * 0.5 = 0.4.
  y = std::clamp(1.0 - (1.0 - std::clamp(y - m_shift, -1.0, 1.0)) * m_depth, -1.0, 1.0);

  if (m_focus != 0.0f)
  {
    const double theta = std::atan2(x, y);
    const double edge = EdgeDistance(theta);
    const double length = std::min(std::sqrt(x * x + y * y) / edge, 1.0);
    // Positive focus pushes positions outwards, negative focus pulls them inwards. At relative
    // distance 0.5, focus 0.05 gives 1 - 0.5^2 = 0.75 and focus -0.05 gives 0.5^2 = 0.25. The cap
    // at 1 above keeps the base of the power from going negative.
    const double focused = (m_focus > 0.0f) ? (1.0 - std::pow(1.0 - length, 20.0 * m_focus + 1.0)) :
                                               std::pow(length, 1.0 - 20.0 * m_focus);
    x = std::clamp(std::sin(theta) * edge * focused, -1.0, 1.0);
    y = std::clamp(std::cos(theta) * edge * focused, -1.0, 1.0);
  }

  // Blends the two separations by depth: y = 1 uses the front one, y = -1 the rear one. x may
  // leave -1 to +1 here; MapBin limits it.
  x *= m_front_separation * (1.0 + y) / 2.0 + m_rear_separation * (1.0 - y) / 2.0;
  *out_x = x;
  *out_y = y;
}

void SurroundDecoder::MapBin(u32 bin)
{
  constexpr double FLOAT_PI = std::numbers::pi_v<float>;
  const u32 bins = m_block_size / 2 + 1;
  const Complex l = m_left_spectrum[bin];
  const Complex r = m_right_spectrum[bin];

  const double amp_l = std::hypot(static_cast<double>(l.r), static_cast<double>(l.i));
  const double amp_r = std::hypot(static_cast<double>(r.r), static_cast<double>(r.i));
  const double phase_l = std::atan2(static_cast<double>(l.i), static_cast<double>(l.r));
  const double phase_r = std::atan2(static_cast<double>(r.i), static_cast<double>(r.r));

  // A nearly silent bin counts as centred, which avoids dividing by zero.
  const double level = (amp_l + amp_r < 0.000001) ? 0.0 : std::clamp((amp_r - amp_l) / (amp_l + amp_r), -1.0, 1.0);
  double phase_diff = std::abs(phase_l - phase_r);
  // Folds the difference to the shorter way round: phases 3.0 and -3.0 differ by 6.0, which
  // becomes about 0.283.
  if (phase_diff > FLOAT_PI)
    phase_diff = 2 * FLOAT_PI - phase_diff;

  double x, y;
  PlaceOnField(level, phase_diff, &x, &y);

  const double map_x = (x > 1.0) ? 20.0 : (std::max(x, -1.0) + 1.0) * 10.0;
  const double map_y = (y + 1.0) * 10.0;
  // Capped at 19 so that col + 1 and row + 1 stay in the map. At the far edge map_x = 20 gives col
  // 19 with fx = 1, which reads column 20 alone.
  const u32 col = std::min(static_cast<u32>(map_x), 19u);
  const u32 row = std::min(static_cast<u32>(map_y), 19u);
  const double fx = map_x - col;
  const double fy = map_y - row;

  // Taken from the power of both sides rather than from their sum, so content in opposite phase
  // isn't cancelled.
  const double amplitude = std::sqrt(amp_l * amp_l + amp_r * amp_r);
  const double phase_sum =
    std::atan2(static_cast<double>(l.i) + static_cast<double>(r.i), static_cast<double>(l.r) + static_cast<double>(r.r));

  double others_scale = 1.0;
  const u32 lfe = m_channels - 1;
  Complex lfe_value = {};
  if (m_lfe_enabled && bin < m_lfe_high)
  {
    const double j = static_cast<double>(bin);
    // Raised-cosine fade: with edges 2 and 6, bin 4 gives lambda 0.5, half for the LFE slot and
    // half for the others. When both edges are equal, every bin that gets here is below the lower
    // one, so the division isn't reached.
    const double lambda =
      (j < m_lfe_low) ? 1.0 : (1.0 + std::cos((j - m_lfe_low) * PI / (m_lfe_high - m_lfe_low))) / 2.0;
    lfe_value = {static_cast<float>(lambda * amplitude * std::cos(phase_sum)),
                 static_cast<float>(lambda * amplitude * std::sin(phase_sum))};
    others_scale = 1.0 - lambda;
  }
  // Written for every bin, also as zero, so that no value from the previous block remains.
  m_channel_spectra[static_cast<size_t>(lfe) * bins + bin] = lfe_value;

  const SetupInfo& info = s_setups[static_cast<u32>(m_setup)];
  const auto& maps = GetGainMaps().maps[static_cast<u32>(m_setup)];
  for (u32 ch = 0; ch < lfe; ch++)
  {
    const GainMap& map = maps[ch];
    // Bilinear blend of the four surrounding map points, whose weights sum to one.
    const double gain = map[row * MAP_SIZE + col] * (1.0 - fx) * (1.0 - fy) +
                        map[row * MAP_SIZE + col + 1] * fx * (1.0 - fy) +
                        map[(row + 1) * MAP_SIZE + col] * (1.0 - fx) * fy +
                        map[(row + 1) * MAP_SIZE + col + 1] * fx * fy;
    const double phase = (info.lateral[ch] < 0) ? phase_l : ((info.lateral[ch] > 0) ? phase_r : phase_sum);
    const double value = gain * amplitude * others_scale;
    m_channel_spectra[static_cast<size_t>(ch) * bins + bin] = {static_cast<float>(value * std::cos(phase)),
                                                               static_cast<float>(value * std::sin(phase))};
  }
}
