#include "core/cpu/gte.h"
#include "core/cpu/cpu_core.h"
#include "core/cpu/cpu_pgxp.h"
#include "core/settings.h"

#include "common/assert.h"
#include "common/log.h"
#include "util/gpu_device.h"

#include <algorithm>
#include <array>
#include <bit>
#include <numeric>

LOG_CHANNEL(CPU::Core);

namespace GTE {

Config g_config = {DisplayAspectRatio::R4_3, 1, 1, 1.0f};

namespace {

ALWAYS_INLINE Regs& GetRegs()
{
  return CPU::g_state.gte_regs;
}

// FLAG bits, indexed by row (0 = MAC1/IR1/red, 1 = MAC2/IR2/green, 2 = MAC3/IR3/blue).
constexpr u32 FLAG_MAC_POSITIVE[3] = {BIT(30), BIT(29), BIT(28)};
constexpr u32 FLAG_MAC_NEGATIVE[3] = {BIT(27), BIT(26), BIT(25)};
constexpr u32 FLAG_IR_SATURATED[3] = {BIT(24), BIT(23), BIT(22)};
constexpr u32 FLAG_COLOR_SATURATED[3] = {BIT(21), BIT(20), BIT(19)};
constexpr u32 FLAG_SZ_OTZ_SATURATED = BIT(18);
constexpr u32 FLAG_DIVIDE_OVERFLOW = BIT(17);
constexpr u32 FLAG_MAC0_POSITIVE = BIT(16);
constexpr u32 FLAG_MAC0_NEGATIVE = BIT(15);
constexpr u32 FLAG_SX_SATURATED = BIT(14);
constexpr u32 FLAG_SY_SATURATED = BIT(13);
constexpr u32 FLAG_IR0_SATURATED = BIT(12);
constexpr u32 FLAG_ERROR = BIT(31);
constexpr u32 FLAG_ERROR_MASK = 0x7F87E000u;
constexpr u32 FLAG_WRITE_MASK = 0x7FFFF000u;

constexpr s64 MAC_MAX = (s64(1) << 43) - 1;
constexpr s64 MAC_MIN = -(s64(1) << 43);
constexpr s32 IR_MAX = 0x7FFF;
constexpr s32 IR_MIN = -0x8000;
constexpr s32 SCREEN_MIN = -0x400;
constexpr s32 SCREEN_MAX = 0x3FF;
constexpr u32 DIVIDE_MAX = 0x1FFFF;

ALWAYS_INLINE s16 Low(u32 word)
{
  return static_cast<s16>(word);
}

ALWAYS_INLINE s16 High(u32 word)
{
  return static_cast<s16>(word >> 16);
}

ALWAYS_INLINE u32 SignExtend16(u32 word)
{
  return static_cast<u32>(static_cast<s32>(static_cast<s16>(word)));
}

// The low 32 bits of a 64-bit intermediate, as the registers keep them.
ALWAYS_INLINE s32 Low32(s64 value)
{
  return static_cast<s32>(static_cast<u32>(static_cast<u64>(value)));
}

// Keeps a running MAC sum to 44 bits, sign-extending from bit 43.
ALWAYS_INLINE s64 SignExtend44(s64 value)
{
  return static_cast<s64>(static_cast<u64>(value) << 20) >> 20;
}

// Reciprocal seed table of the projection's divider.
constexpr std::array<u8, 257> UNR_TABLE = [] {
  std::array<u8, 257> table{};
  for (s32 i = 0; i < 257; i++)
    table[i] = static_cast<u8>(std::max(0, (0x40000 / (i + 0x100) + 1) / 2 - 0x101));
  return table;
}();

// H / Z with the hardware's reciprocal approximation; 0x1FFFF with the overflow flag when 2Z <= H.
ALWAYS_INLINE u32 Divide(u32 h, u32 z, u32& flag)
{
  if (2 * z <= h)
  {
    flag |= FLAG_DIVIDE_OVERFLOW;
    return DIVIDE_MAX;
  }

  const u32 shift = static_cast<u32>(std::countl_zero(static_cast<u16>(z)));
  const u64 n = static_cast<u64>(h) << shift;
  const u32 d = z << shift;
  const u32 u = UNR_TABLE[(d - 0x7FC0) >> 7] + 0x101;
  const u32 d1 = (0x2000080 - d * u) >> 8;
  const u32 d2 = (0x80 + d1 * u) >> 8;
  return static_cast<u32>(std::min<u64>(DIVIDE_MAX, (n * d2 + 0x8000) >> 16));
}

// Screen X correction for displays wider or narrower than 4:3; divisions truncate toward zero.
ALWAYS_INLINE s64 ApplyAspectCorrection(s64 x)
{
  switch (g_config.aspect_mode)
  {
    case DisplayAspectRatio::StretchToFill:
    case DisplayAspectRatio::Custom:
      // The product wraps only for absurd window sizes; UpdateAspectRatio never leaves a zero denominator.
      return static_cast<s64>(static_cast<u64>(x) * g_config.aspect_numerator) /
             static_cast<s64>(g_config.aspect_denominator);
    case DisplayAspectRatio::R16_9:
      return x * 3 / 4;
    case DisplayAspectRatio::R19_9:
      return x * 12 / 19;
    case DisplayAspectRatio::R20_9:
      return x * 3 / 5;
    default:
      return x;
  }
}

// The precise X scale of the aspect correction, in single precision.
float ApplyPreciseAspectCorrection(float x)
{
  switch (g_config.aspect_mode)
  {
    case DisplayAspectRatio::StretchToFill:
    case DisplayAspectRatio::Custom:
      return x * g_config.aspect_factor;
    case DisplayAspectRatio::R16_9:
      return (x * 3.0f) * 0.25f;
    case DisplayAspectRatio::R19_9:
      return (x * 12.0f) / 19.0f;
    case DisplayAspectRatio::R20_9:
      return (x * 3.0f) / 5.0f;
    default:
      return x;
  }
}

using Vector = std::array<s64, 3>;

struct Matrix
{
  s64 m[3][3];
};

// One command in flight: its result shift, IR lower limit and the FLAG bits raised so far.
class Command
{
public:
  explicit Command(u32 instruction)
    : r(GetRegs()), m_instruction(instruction), m_shift((instruction & BIT(19)) ? 12 : 0),
      m_ir_low((instruction & BIT(10)) ? 0 : IR_MIN)
  {
  }

  void Finish()
  {
    if (m_flag & FLAG_ERROR_MASK)
      m_flag |= FLAG_ERROR;
    r[FLAG] = m_flag;
  }

  // Geometry.
  void RTPS();
  void PreciseProjection(const s64 acc[3], s32 sx, s32 sy);
  void RTPT();
  void NCLIP();
  void AVSZ3();
  void AVSZ4();
  void OP();
  void SQR();
  void MVMVA();

  // Lighting and colour.
  void NCS() { LightColor(0); }
  void NCT() { for (u32 n = 0; n < 3; n++) LightColor(n); }
  void NCCS() { LightColorModulate(0); }
  void NCCT() { for (u32 n = 0; n < 3; n++) LightColorModulate(n); }
  void NCDS() { LightColorDepthCue(0); }
  void NCDT() { for (u32 n = 0; n < 3; n++) LightColorDepthCue(n); }
  void CC();
  void CDP();
  void DCPL();
  void DPCS();
  void DPCT();
  void INTPL();
  void GPF();
  void GPL();

private:
  Vector Vertex(u32 n) const
  {
    return {Low(r[V0_XY + 2 * n]), High(r[V0_XY + 2 * n]), Low(r[V0_Z + 2 * n])};
  }

  Vector IRVector() const { return {Low(r[IR1]), Low(r[IR2]), Low(r[IR3])}; }

  // The three s32 words of a translation or colour vector starting at 'first'.
  Vector Words(u32 first) const
  {
    return {static_cast<s32>(r[first]), static_cast<s32>(r[first + 1]), static_cast<s32>(r[first + 2])};
  }

  // A matrix of five words, elements packed two to a word in row-major order, low half first.
  Matrix LoadMatrix(u32 first) const
  {
    Matrix m;
    for (u32 e = 0; e < 9; e++)
    {
      const u32 word = r[first + e / 2];
      m.m[e / 3][e % 3] = (e & 1) ? High(word) : Low(word);
    }
    return m;
  }

  Matrix ReservedMatrix() const
  {
    const s64 red16 = static_cast<s64>(r[RGBC] & 0xFF) * 16;
    const Matrix rt = LoadMatrix(RT_0);
    const s64 rt13 = rt.m[0][2];
    const s64 rt22 = rt.m[1][1];
    return {{{-red16, red16, Low(r[IR0])}, {rt13, rt13, rt13}, {rt22, rt22, rt22}}};
  }

  u8 ColorComponent(u32 word, u32 row) const { return static_cast<u8>(word >> (8 * row)); }

  // Flags are raised without branches: with real geometry, saturation is data-dependent and unpredictable.
  void RaiseIf(bool condition, u32 bits) { m_flag |= condition ? bits : 0u; }

  static u32 MacOverflowBits(u32 row, s64 sum)
  {
    return (sum > MAC_MAX ? FLAG_MAC_POSITIVE[row] : 0u) | (sum < MAC_MIN ? FLAG_MAC_NEGATIVE[row] : 0u);
  }

  // Clamps to low..high and raises 'bits' when the value had to change.
  s32 Saturate(s32 value, s32 low, s32 high, u32 bits)
  {
    const s32 raised = (value < low) ? low : value;
    const s32 clamped = (raised > high) ? high : raised;
    RaiseIf(clamped != value, bits);
    return clamped;
  }

  // Sums a start term and products one at a time, testing each partial sum against the 44-bit range and
  // reducing it to 44 bits before the next product. Every term after the start is at most 2^30 in
  // magnitude (a product of two 16-bit values, or a smaller colour base), so a start term with that much
  // headroom cannot overflow and needs no tests.
  template<typename... Products>
  s64 Accumulate(u32 row, s64 start, Products... products)
  {
    constexpr s64 HEADROOM = MAC_MAX - static_cast<s64>(sizeof...(Products)) * (s64(1) << 30);
    if (start >= -HEADROOM && start <= HEADROOM) [[likely]]
      return (start + ... + products);

    s64 sum = start;
    u32 bits = 0;
    for (const s64 product : {products...})
    {
      sum = SignExtend44(sum) + product;
      bits |= MacOverflowBits(row, sum);
    }
    m_flag |= bits;
    return sum;
  }

  s64 Shifted(s64 sum) const { return sum >> m_shift; }

  s32 SetMac(u32 row, s64 sum)
  {
    const s32 value = Low32(Shifted(sum));
    r[MAC1 + row] = static_cast<u32>(value);
    return value;
  }

  void SetIR(u32 row, s32 value, s32 low)
  {
    r[IR1 + row] = static_cast<u32>(Saturate(value, low, IR_MAX, FLAG_IR_SATURATED[row]));
  }

  void SetMacAndIR(u32 row, s64 sum) { SetIR(row, SetMac(row, sum), m_ir_low); }

  // MAC0-type results: the 32-bit range is tested, the low 32 bits are kept.
  s64 CheckMac0(s64 value)
  {
    RaiseIf(value > INT32_MAX, FLAG_MAC0_POSITIVE);
    RaiseIf(value < INT32_MIN, FLAG_MAC0_NEGATIVE);
    return value;
  }

  void SetMac0(s64 value) { r[MAC0] = static_cast<u32>(Low32(CheckMac0(value))); }

  void SetOTZ(s64 product)
  {
    r[OTZ] = static_cast<u32>(Saturate(Low32(product >> 12), 0, 0xFFFF, FLAG_SZ_OTZ_SATURATED));
  }

  s32 SaturateScreen(s64 value, u32 flag_bit) { return Saturate(Low32(value >> 16), SCREEN_MIN, SCREEN_MAX, flag_bit); }

  void ProjectVertex(const Matrix& rt, const Vector& tr, u32 n, bool last);

  void MultiplyVector(const Matrix& m, const Vector& v, const Vector& t);
  void MultiplyVectorFarColorBug(const Matrix& m, const Vector& v);

  // Building steps of the lighting commands.
  void Light(u32 n);
  void ColorMatrix();
  void Modulate();
  void DepthCue(const s64 base[3]);
  void PushColor();
  void ProductBase(s64 base[3]) const;
  void ColorBase(u32 color, s64 base[3]) const;

  void LightColor(u32 n);
  void LightColorModulate(u32 n);
  void LightColorDepthCue(u32 n);

  Regs& __restrict r; // never aliases the command's own fields
  u32 m_instruction;
  u32 m_flag = 0;
  u32 m_shift;
  s32 m_ir_low;
};

ALWAYS_INLINE void Command::ProjectVertex(const Matrix& rt, const Vector& tr, u32 n, bool last)
{
  const Vector v = Vertex(n);
  s64 acc[3];
  for (u32 i = 0; i < 3; i++)
  {
    acc[i] = Accumulate(i, tr[i] * 4096, rt.m[i][0] * v[0], rt.m[i][1] * v[1], rt.m[i][2] * v[2]);
  }
  SetMacAndIR(0, acc[0]);
  SetMacAndIR(1, acc[1]);

  // IR3 saturates silently; its flag reports the depth leaving the 16-bit range instead.
  const s32 mac3 = SetMac(2, acc[2]);
  r[IR3] = static_cast<u32>(std::clamp(mac3, m_ir_low, IR_MAX)); // no flag from this clamp
  const s32 z = Low32(acc[2] >> 12);
  RaiseIf(z < IR_MIN || z > IR_MAX, FLAG_IR_SATURATED[2]);

  const s32 depth = Saturate(z, 0, 0xFFFF, FLAG_SZ_OTZ_SATURATED);
  r[SZ0] = r[SZ1];
  r[SZ1] = r[SZ2];
  r[SZ2] = r[SZ3];
  r[SZ3] = static_cast<u32>(depth);

  const s64 q = Divide(r[H] & 0xFFFF, static_cast<u32>(depth), m_flag);

  const s64 x = CheckMac0(ApplyAspectCorrection(Low(r[IR1]) * q) + static_cast<s32>(r[OFX]));
  const s64 y = CheckMac0(Low(r[IR2]) * q + static_cast<s32>(r[OFY]));
  const s32 sx = SaturateScreen(x, FLAG_SX_SATURATED);
  const s32 sy = SaturateScreen(y, FLAG_SY_SATURATED);
  r[SXY0] = r[SXY1];
  r[SXY1] = r[SXY2];
  r[SXY2] = (static_cast<u32>(sy) << 16) | (static_cast<u32>(sx) & 0xFFFF);
  if (g_settings.gpu_pgxp_enable)
    PreciseProjection(acc, sx, sy);

  if (!last)
    return;

  const s64 depth_cue = CheckMac0(Low(r[DQA]) * q + static_cast<s32>(r[DQB]));
  r[MAC0] = static_cast<u32>(Low32(depth_cue));
  r[IR0] = static_cast<u32>(Saturate(Low32(depth_cue >> 12), 0, 0x1000, FLAG_IR0_SATURATED));
}

// The projected point with its fraction, for precision tracking.
void Command::PreciseProjection(const s64 acc[3], s32 sx, s32 sy)
{
  float fx, fy, fz;
  if (g_settings.gpu_pgxp_preserve_proj_fp)
  {
    const float lo = static_cast<float>(m_ir_low);
    const float scale = m_shift ? (1.0f / 4096.0f) : 1.0f;
    fz = static_cast<float>(acc[2]) / 4096.0f;
    fx = std::clamp(static_cast<float>(acc[0]) * scale, lo, 32767.0f);
    fy = std::clamp(static_cast<float>(acc[1]) * scale, lo, 32767.0f);
  }
  else
  {
    fx = static_cast<float>(Low(r[IR1]));
    fy = static_cast<float>(Low(r[IR2]));
    fz = static_cast<float>(r[SZ3]);
  }
  const float h = static_cast<float>(r[H] & 0xFFFF);
  fz = std::max(fz, h * 0.5f);
  const float k = h / fz;
  const float px = ApplyPreciseAspectCorrection(fx * k);
  const float psx = std::clamp(static_cast<float>(static_cast<s32>(r[OFX])) * (1.0f / 65536.0f) + px, -1024.0f, 1023.0f);
  const float psy = std::clamp(fy * k + static_cast<float>(static_cast<s32>(r[OFY])) * (1.0f / 65536.0f), -1024.0f, 1023.0f);
  CPU::PGXP::PushProjectedVertex(psx, psy, fz, r[SXY2], sx, sy);
}

ALWAYS_INLINE void Command::RTPS()
{
  ProjectVertex(LoadMatrix(RT_0), Words(TRX), 0, true);
}

ALWAYS_INLINE void Command::RTPT()
{
  const Matrix rt = LoadMatrix(RT_0);
  const Vector tr = Words(TRX);
  ProjectVertex(rt, tr, 0, false);
  ProjectVertex(rt, tr, 1, false);
  ProjectVertex(rt, tr, 2, true);
}

// Float to integer toward zero; values without an s32 form give 0.
s32 TruncateToS32(float value)
{
  if (!(value > -2147483649.0f && value < 2147483648.0f))
    return 0;
  return static_cast<s32>(value);
}

ALWAYS_INLINE void Command::NCLIP()
{
  if (g_settings.gpu_pgxp_enable && g_settings.gpu_pgxp_culling)
  {
    CPU::PGXP::PreciseValue* g = CPU::g_state.pgxp_gte_regs;
    constexpr u32 all = CPU::PGXP::FLAG_VALID_ALL;
    if ((CPU::PGXP::Validate(g[SXY0], r[SXY0]) & all) == all && (CPU::PGXP::Validate(g[SXY1], r[SXY1]) & all) == all &&
        (CPU::PGXP::Validate(g[SXY2], r[SXY2]) & all) == all)
    {
      r[MAC0] = static_cast<u32>(TruncateToS32(CPU::PGXP::PreciseNCLIP()));
      g[MAC0].value = r[MAC0];
      g[MAC0].flags = 0;
      g[FLAG].value = 0;
      g[FLAG].flags = 0;
      return;
    }
  }
  const s64 sx0 = Low(r[SXY0]), sy0 = High(r[SXY0]);
  const s64 sx1 = Low(r[SXY1]), sy1 = High(r[SXY1]);
  const s64 sx2 = Low(r[SXY2]), sy2 = High(r[SXY2]);
  SetMac0(sx0 * sy1 + sx1 * sy2 + sx2 * sy0 - sx0 * sy2 - sx1 * sy0 - sx2 * sy1);
}

ALWAYS_INLINE void Command::AVSZ3()
{
  const s64 sum = s64(u16(r[SZ1])) + u16(r[SZ2]) + u16(r[SZ3]);
  const s64 product = Low(r[ZSF3]) * sum;
  SetMac0(product);
  SetOTZ(product);
}

ALWAYS_INLINE void Command::AVSZ4()
{
  const s64 sum = s64(u16(r[SZ0])) + u16(r[SZ1]) + u16(r[SZ2]) + u16(r[SZ3]);
  const s64 product = Low(r[ZSF4]) * sum;
  SetMac0(product);
  SetOTZ(product);
}

ALWAYS_INLINE void Command::OP()
{
  const Matrix rt = LoadMatrix(RT_0);
  const s64 d1 = rt.m[0][0], d2 = rt.m[1][1], d3 = rt.m[2][2];
  const Vector ir = IRVector();
  SetMacAndIR(0, ir[2] * d2 - ir[1] * d3);
  SetMacAndIR(1, ir[0] * d3 - ir[2] * d1);
  SetMacAndIR(2, ir[1] * d1 - ir[0] * d2);
}

ALWAYS_INLINE void Command::SQR()
{
  const Vector ir = IRVector();
  for (u32 i = 0; i < 3; i++)
    SetMacAndIR(i, ir[i] * ir[i]);
}

ALWAYS_INLINE void Command::MultiplyVector(const Matrix& m, const Vector& v, const Vector& t)
{
  for (u32 i = 0; i < 3; i++)
    SetMacAndIR(i, Accumulate(i, t[i] * 4096, m.m[i][0] * v[0], m.m[i][1] * v[1], m.m[i][2] * v[2]));
}

// With the far colour as translation the hardware keeps only the flags of the first column's sum.
ALWAYS_INLINE void Command::MultiplyVectorFarColorBug(const Matrix& m, const Vector& v)
{
  const Vector fc = Words(RFC);
  for (u32 i = 0; i < 3; i++)
  {
    const s64 partial = Accumulate(i, fc[i] * 4096, m.m[i][0] * v[0]);
    SetIR(i, Low32(Shifted(SignExtend44(partial))), IR_MIN);
    SetMacAndIR(i, Accumulate(i, m.m[i][1] * v[1], m.m[i][2] * v[2]));
  }
}

ALWAYS_INLINE void Command::MVMVA()
{
  const u32 translation_select = (m_instruction >> 13) & 3;
  const u32 vector_select = (m_instruction >> 15) & 3;
  const u32 matrix_select = (m_instruction >> 17) & 3;

  static constexpr u32 MATRIX_FIRST[3] = {RT_0, LLM_0, LCM_0};
  const Matrix m = (matrix_select == 3) ? ReservedMatrix() : LoadMatrix(MATRIX_FIRST[matrix_select]);
  const Vector v = (vector_select == 3) ? IRVector() : Vertex(vector_select);

  static constexpr u32 TRANSLATION_FIRST[2] = {TRX, RBK};
  switch (translation_select)
  {
    case 0:
    case 1:
      MultiplyVector(m, v, Words(TRANSLATION_FIRST[translation_select]));
      break;
    case 2:
      MultiplyVectorFarColorBug(m, v);
      break;
    default:
      MultiplyVector(m, v, Vector{});
      break;
  }
}

ALWAYS_INLINE void Command::Light(u32 n)
{
  const Matrix llm = LoadMatrix(LLM_0);
  const Vector v = Vertex(n);
  for (u32 i = 0; i < 3; i++)
    SetMacAndIR(i, Accumulate(i, 0, llm.m[i][0] * v[0], llm.m[i][1] * v[1], llm.m[i][2] * v[2]));
}

ALWAYS_INLINE void Command::ColorMatrix()
{
  const Matrix lcm = LoadMatrix(LCM_0);
  const Vector bk = Words(RBK);
  const Vector ir = IRVector();
  for (u32 i = 0; i < 3; i++)
    SetMacAndIR(i, Accumulate(i, bk[i] * 4096, lcm.m[i][0] * ir[0], lcm.m[i][1] * ir[1], lcm.m[i][2] * ir[2]));
}

// Primary colour times the current IR, as the modulation computes it.
ALWAYS_INLINE void Command::ProductBase(s64 base[3]) const
{
  for (u32 i = 0; i < 3; i++)
    base[i] = s64(ColorComponent(r[RGBC], i)) * Low(r[IR1 + i]) * 16;
}

// A colour's components in the 4.12 fixed point of the far colour, as the base of its depth cue.
ALWAYS_INLINE void Command::ColorBase(u32 color, s64 base[3]) const
{
  for (u32 i = 0; i < 3; i++)
    base[i] = s64(ColorComponent(color, i)) << 16;
}

ALWAYS_INLINE void Command::Modulate()
{
  s64 product[3];
  ProductBase(product);
  for (u32 i = 0; i < 3; i++)
    SetMacAndIR(i, product[i]);
}

ALWAYS_INLINE void Command::DepthCue(const s64 base[3])
{
  // The interpolation factors are the intermediate IR values; the second step overwrites IR, so they
  // stay in locals rather than going through the register file.
  const Vector fc = Words(RFC);
  const s64 ir0 = Low(r[IR0]);
  s64 factor[3];
  for (u32 i = 0; i < 3; i++)
  {
    factor[i] =
      Saturate(Low32(Shifted(Accumulate(i, fc[i] * 4096, -base[i]))), IR_MIN, IR_MAX, FLAG_IR_SATURATED[i]);
  }
  for (u32 i = 0; i < 3; i++)
    SetMacAndIR(i, Accumulate(i, base[i], factor[i] * ir0));
}

ALWAYS_INLINE void Command::PushColor()
{
  u32 color = r[RGBC] & 0xFF000000u;
  for (u32 i = 0; i < 3; i++)
  {
    const s32 c = Saturate(static_cast<s32>(r[MAC1 + i]) >> 4, 0, 0xFF, FLAG_COLOR_SATURATED[i]);
    color |= static_cast<u32>(c) << (8 * i);
  }
  r[RGB0] = r[RGB1];
  r[RGB1] = r[RGB2];
  r[RGB2] = color;
}

ALWAYS_INLINE void Command::LightColor(u32 n)
{
  Light(n);
  ColorMatrix();
  PushColor();
}

ALWAYS_INLINE void Command::LightColorModulate(u32 n)
{
  Light(n);
  ColorMatrix();
  Modulate();
  PushColor();
}

ALWAYS_INLINE void Command::LightColorDepthCue(u32 n)
{
  Light(n);
  ColorMatrix();
  s64 base[3];
  ProductBase(base);
  DepthCue(base);
  PushColor();
}

ALWAYS_INLINE void Command::CC()
{
  ColorMatrix();
  Modulate();
  PushColor();
}

ALWAYS_INLINE void Command::CDP()
{
  ColorMatrix();
  s64 base[3];
  ProductBase(base);
  DepthCue(base);
  PushColor();
}

ALWAYS_INLINE void Command::DCPL()
{
  s64 base[3];
  ProductBase(base);
  DepthCue(base);
  PushColor();
}

ALWAYS_INLINE void Command::DPCS()
{
  s64 base[3];
  ColorBase(r[RGBC], base);
  DepthCue(base);
  PushColor();
}

// Each pass takes the oldest FIFO entry and pushes its result, so the three colours come out in order.
ALWAYS_INLINE void Command::DPCT()
{
  for (u32 pass = 0; pass < 3; pass++)
  {
    s64 base[3];
    ColorBase(r[RGB0], base);
    DepthCue(base);
    PushColor();
  }
}

ALWAYS_INLINE void Command::INTPL()
{
  const Vector ir = IRVector();
  const s64 base[3] = {ir[0] * 4096, ir[1] * 4096, ir[2] * 4096};
  DepthCue(base);
  PushColor();
}

ALWAYS_INLINE void Command::GPF()
{
  const s64 ir0 = Low(r[IR0]);
  const Vector ir = IRVector();
  for (u32 i = 0; i < 3; i++)
    SetMacAndIR(i, ir[i] * ir0);
  PushColor();
}

ALWAYS_INLINE void Command::GPL()
{
  const s64 ir0 = Low(r[IR0]);
  const Vector ir = IRVector();
  const Vector mac = Words(MAC1);
  const s64 scale = s64(1) << m_shift;
  for (u32 i = 0; i < 3; i++)
    SetMacAndIR(i, Accumulate(i, mac[i] * scale, ir[i] * ir0));
  PushColor();
}

// The result registers whose precision records a command keeps in step (the screen FIFO is
// handled by the projection itself).
constexpr u32 RESULTS_FIRST = OTZ;
constexpr u32 RESULTS_END = ORGB + 1;

// After a command, each result register it changed gets its new word in its record, without a
// precise value; IRGB and ORGB follow IR1..IR3; FLAG's record always gets the final word. The
// registers compared read back as stored (only SXYP, IRGB and ORGB, left out here, do not).
void UpdatePreciseRecords(const Regs& r, const u32 (&before)[RESULTS_END])
{
  CPU::PGXP::PreciseValue* g = CPU::g_state.pgxp_gte_regs;
  bool ir_changed = false;
#pragma GCC unroll 32
  for (u32 i = RESULTS_FIRST; i < RESULTS_END; i++)
  {
    if ((i >= SXY0 && i <= SXYP) || i == IRGB || i == ORGB || r[i] == before[i])
      continue;
    ir_changed |= (i >= IR1 && i <= IR3);
    g[i].value = r[i];
    g[i].flags = 0;
  }
  if (ir_changed)
  {
    const u32 orgb = ReadRegister(ORGB);
    g[IRGB].value = orgb;
    g[IRGB].flags = 0;
    g[ORGB].value = orgb;
    g[ORGB].flags = 0;
  }
  g[FLAG].value = r[FLAG];
  g[FLAG].flags = 0;
}

template<void (Command::*Body)()>
void Handler(u32 instruction)
{
  Command command(instruction);
  if (!g_settings.gpu_pgxp_enable)
  {
    (command.*Body)();
    command.Finish();
    return;
  }

  const Regs& r = GetRegs();
  u32 before[RESULTS_END];
  for (u32 i = RESULTS_FIRST; i < RESULTS_END; i++)
    before[i] = r[i];
  (command.*Body)();
  command.Finish();
  UpdatePreciseRecords(r, before);
}

// Opcodes without a command are reported and leave every register as it was.
void UnknownCommand(u32 instruction)
{
  WARNING_LOG("Unknown GTE command 0x{:02X} (instruction 0x{:08X}) ignored", instruction & 0x3F, instruction);
}

struct CommandInfo
{
  InstructionImpl impl;
  u8 cycles; // as the interpreter charges them; compiled code reports one less
};

constexpr std::array<CommandInfo, 64> COMMANDS = [] {
  std::array<CommandInfo, 64> table{};
  for (CommandInfo& info : table)
    info = {&UnknownCommand, 0};
  table[0x01] = {&Handler<&Command::RTPS>, 16};
  table[0x06] = {&Handler<&Command::NCLIP>, 9};
  table[0x0C] = {&Handler<&Command::OP>, 7};
  table[0x10] = {&Handler<&Command::DPCS>, 9};
  table[0x11] = {&Handler<&Command::INTPL>, 9};
  table[0x12] = {&Handler<&Command::MVMVA>, 9};
  table[0x13] = {&Handler<&Command::NCDS>, 20};
  table[0x14] = {&Handler<&Command::CDP>, 14};
  table[0x16] = {&Handler<&Command::NCDT>, 45};
  table[0x1B] = {&Handler<&Command::NCCS>, 18};
  table[0x1C] = {&Handler<&Command::CC>, 12};
  table[0x1E] = {&Handler<&Command::NCS>, 15};
  table[0x20] = {&Handler<&Command::NCT>, 31};
  table[0x28] = {&Handler<&Command::SQR>, 6};
  table[0x29] = {&Handler<&Command::DCPL>, 9};
  table[0x2A] = {&Handler<&Command::DPCT>, 18};
  table[0x2D] = {&Handler<&Command::AVSZ3>, 6};
  table[0x2E] = {&Handler<&Command::AVSZ4>, 7};
  table[0x30] = {&Handler<&Command::RTPT>, 24};
  table[0x3D] = {&Handler<&Command::GPF>, 6};
  table[0x3E] = {&Handler<&Command::GPL>, 6};
  table[0x3F] = {&Handler<&Command::NCCT>, 40};
  return table;
}();

ALWAYS_INLINE const CommandInfo& LookupCommand(u32 instruction)
{
  return COMMANDS[instruction & 0x3F];
}

// The 15-bit colour that IRGB and ORGB read back, five bits per IR register.
u32 ComputeORGB(const Regs& r)
{
  u32 result = 0;
  for (u32 i = 0; i < 3; i++)
  {
    const s32 ir = Low(r[IR1 + i]);
    const u32 component = (ir < 0) ? 0 : (ir >= 0x1000) ? 0x1F : static_cast<u32>(ir >> 7);
    result |= component << (5 * i);
  }
  return result;
}

} // namespace

u32 ReadRegister(u32 index)
{
  DebugAssert(index < NUM_REGISTERS);
  const Regs& r = GetRegs();
  switch (index)
  {
    case SXYP:
      return r[SXY2];
    case IRGB:
    case ORGB:
      return ComputeORGB(r);
    default:
      return r[index];
  }
}

void WriteRegister(u32 index, u32 value)
{
  DebugAssert(index < NUM_REGISTERS);
  Regs& r = GetRegs();
  switch (index)
  {
    case V0_Z:
    case V1_Z:
    case V2_Z:
    case IR0:
    case IR1:
    case IR2:
    case IR3:
    case RT_4:
    case LLM_4:
    case LCM_4:
    case H:
    case DQA:
    case ZSF3:
    case ZSF4:
      r[index] = SignExtend16(value);
      break;

    case OTZ:
    case SZ0:
    case SZ1:
    case SZ2:
    case SZ3:
      r[index] = value & 0xFFFF;
      break;

    case SXYP:
      r[SXY0] = r[SXY1];
      r[SXY1] = r[SXY2];
      r[SXY2] = value;
      break;

    case IRGB:
      r[IRGB] = value & 0x7FFF;
      r[IR1] = (value & 0x1F) << 7;
      r[IR2] = ((value >> 5) & 0x1F) << 7;
      r[IR3] = ((value >> 10) & 0x1F) << 7;
      break;

    case ORGB:
    case LZCR:
      break;

    case LZCS:
      r[LZCS] = value;
      r[LZCR] = static_cast<u32>(std::countl_zero(value ^ (0u - (value >> 31))));
      break;

    case FLAG:
      r[FLAG] = (value & FLAG_WRITE_MASK) | ((value & FLAG_ERROR_MASK) ? FLAG_ERROR : 0);
      break;

    default:
      r[index] = value;
      break;
  }
}

void ExecuteInstruction(u32 instruction)
{
  const CommandInfo& info = LookupCommand(instruction);
  CPU::g_state.gte_completion_tick = CPU::g_state.pending_ticks + info.cycles;
  info.impl(instruction);
}

InstructionImpl GetInstructionImpl(u32 instruction, u32* cycles)
{
  const CommandInfo& info = LookupCommand(instruction);
  *cycles = info.cycles ? info.cycles - 1u : 0u;
  return info.impl;
}

void UpdateAspectRatio()
{
  if (!g_settings.gpu_widescreen_hack)
  {
    g_config.aspect_mode = DisplayAspectRatio::R4_3;
    return;
  }

  g_config.aspect_mode = g_settings.display_aspect_ratio;
  u32 num, den;
  switch (g_settings.display_aspect_ratio)
  {
    case DisplayAspectRatio::Custom:
      num = g_settings.display_aspect_ratio_custom_numerator;
      den = g_settings.display_aspect_ratio_custom_denominator;
      break;
    case DisplayAspectRatio::StretchToFill:
      if (!g_gpu_device)
      {
        g_config.aspect_mode = DisplayAspectRatio::R4_3;
        return;
      }
      num = g_gpu_device->GetWindowWidth();
      den = g_gpu_device->GetWindowHeight();
      break;
    default:
      return;
  }

  // A zero-sized window (or ratio) has no usable factor: project without correction, as with no device.
  if (num == 0 || den == 0)
  {
    g_config.aspect_mode = DisplayAspectRatio::R4_3;
    return;
  }

  const u32 a = den * 4;
  const u32 b = num * 3;
  const u32 divisor = std::gcd(a, b);
  g_config.aspect_numerator = a / divisor;
  g_config.aspect_denominator = b / divisor;
  g_config.aspect_factor = static_cast<float>((4.0 / 3.0) / (static_cast<double>(num) / static_cast<double>(den)));
}

} // namespace GTE
