// Every decoded op against a plain reference of its instruction: random words of each
// category-1 and category-2 family, under random modes, addressing and state, run
// through the decoder and the loop, and compared field by field with the reference.

#include "tms57002_test_util.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <vector>

namespace {

using namespace Tms;

// Each value here has a case in Reference::Cat1(). A new case there needs its field added here
// too, and to the usesC or usesD list in Run() if it reads C or D, or the expected CA or ID would
// not step.
constexpr u32 CAT1_FIELDS[] = {1,  2,  3,  4,  5,  6,  7,  9,  10, 11, 12, 13, 17, 18, 20, 21, 22, 23,
                               24, 25, 33, 34, 36, 37, 38, 40, 41, 42, 46, 49, 50, 51, 52, 53, 56, 57};
// Field 14 has no case in Pre(), so the reference expects that transfer itself to change nothing.
constexpr u32 PRE_FIELDS[] = {1, 2, 3, 5, 6, 7, 8, 9, 14, 15, 16, 17, 18, 19, 32, 33, 34, 35, 49};

bool In(std::initializer_list<u32> set, u32 v)
{
  for (u32 x : set)
  {
    if (x == v)
      return true;
  }
  return false;
}

// The instruction as the data manual describes it, one word at a time.
class Reference
{
public:
  // ST1 is copied before the word runs, so Mode() keeps testing the starting modes while overflow
  // flags collect in m.m_st1.
  Reference(TMS57002& m, u32 word) : m(m), st1(m.m_st1), op(word & 0xff)
  {
    bit10 = word & 0x400;
    bit9 = word & 0x200;
    bit8 = word & 0x100;
    bit7 = word & 0x80;
    cat1 = word >> 18;
    cat2 = (word >> 11) & 0x7f;
  }

  void Run()
  {
    // The MACC moves one stage per word, oldest stage first; the reverse order would push m_macc
    // through both stages at once. A product made in word 1 sits in m_maccStage during word 2 and
    // reaches m_maccDelayed, which MaccOut() reads, in word 3.
    m.m_maccDelayed = m.m_maccStage;
    m.m_maccStage = m.m_macc;
    // The transfer goes first: it stores the ACC left by the previous word, and Cat1() then sees
    // any memory, CA or ID the transfer has just written.
    Pre();
    Cat1();
    // A register steps only if the word has an operand on its side, and once even if both halves
    // use it. The test looks at the fields alone, so a host or external transfer that is skipped
    // because one is pending still steps.
    const bool usesC = In({1, 5, 49}, cat2) ||
                       In({4, 6, 7, 10, 12, 13, 18, 21, 22, 24, 25, 33, 34, 36, 38, 40, 41, 46, 51, 56, 57}, cat1);
    const bool usesD = In({2, 3, 6, 7, 15, 16, 17, 18, 19}, cat2) ||
                       In({3, 5, 7, 9, 11, 13, 17, 20, 22, 23, 25, 33, 36, 37, 40, 41, 42, 49, 50, 56}, cat1);
    // Bit 10 selects which bit asks for the step: bit 7 when set, bit 9 when clear, and the other
    // way round for ID below. Addressing 0x9 sets bits 10 and 7, so CA steps; 0xa sets bits 10 and
    // 8, a direct C address, so CA stays.
    if (usesC && !(bit10 && bit8) && (bit10 ? bit7 : bit9))
      m.m_ca++;
    if (usesD && (bit10 || !bit8) && (bit10 ? bit9 : bit7))
      m.m_id++;
    m.m_pc++;
  }

private:
  bool Mode(u32 mask) const { return (st1 & mask) != 0; }
  u32 OutShift() const { return (st1 >> 11) & 3; }
  // Codes 5 to 7 count as 0, which also keeps the index inside the five-entry tables of MaccOut().
  u32 Round() const { return ((st1 >> 15) & 7) < 5 ? ((st1 >> 15) & 7) : 0; }
  u32 PreShift() const { return (st1 >> 7) & 3; }

  u8 CAddr() const { return (bit10 && bit8) ? op : m.m_ca; }
  // Returns a reference so that loads and stores share one address calculation. The sum with the
  // base wraps inside the bank: base 30 plus offset 5 gives word 3 of the 32-word bank.
  s32& DWord()
  {
    const u8 a = (!bit10 && bit8) ? op : m.m_id;
    if (Mode(TMS57002::ST1_DATA_BANK))
      return m.m_data1[(m.m_ba1 + a) & 31];
    return m.m_data0[(m.m_ba0 + a) & 255];
  }
  u32 D() { return static_cast<u32>(DWord()); }
  s64 DShl8() { return static_cast<s32>(static_cast<u32>(D()) << 8); }
  // Halving after the sign extension keeps the sign: 0x800000 becomes -0x80000000, then
  // -0x40000000.
  s64 Dx() { return Mode(TMS57002::ST1_DATA_SHIFT7) ? (DShl8() >> 1) : DShl8(); }
  s64 Ds() { return (D() & 0x800000) ? static_cast<s64>(D() & 0xffffff) - 0x1000000 : (D() & 0xffffff); }
  s64 Du() { return D() & 0xffffff; }

  // Reading a coefficient can change state, so call this exactly once per operand. A non-empty
  // queue starts draining when the update address is read; from then on a read of any address
  // takes the next entry, stores it there and returns it without the coefficient mode applied,
  // until the read index meets the write index.
  u32 C()
  {
    const u8 a = CAddr();
    if (a == m.m_updateAddress && m.m_updateRead != m.m_updateWrite)
      m.m_status |= TMS57002::STATUS_UPDATING;
    if (m.m_status & TMS57002::STATUS_UPDATING)
    {
      const u32 v = m.m_updateQueue[m.m_updateRead];
      m.m_coef[a] = static_cast<s32>(v);
      m.m_updateRead = (m.m_updateRead + 1) & 15;
      if (m.m_updateRead == m.m_updateWrite)
        m.m_status &= ~TMS57002::STATUS_UPDATING;
      return v;
    }
    const u32 v = static_cast<u32>(m.m_coef[a]);
    const u32 mode = (m.m_st1 >> 18) & 3;
    return mode == 1 ? (v & 0xffff0000) : mode == 2 ? (v << 16) : v;
  }
  s64 Cs() { return static_cast<s32>(C()); }

  s64 T() const
  {
    // The shift drops the bits that leave the 32-bit word, so an ACC of 0x01000000 reads as
    // -0x80000000.
    return Mode(TMS57002::ST1_ACC_SHIFT7) ? static_cast<s32>(static_cast<u32>(m.m_acc) << 7) : m.m_acc;
  }

  void StoreAcc(s64 s)
  {
    // The sum arrives in 64 bits, so overflow shows as a value outside the 32-bit range. The flag
    // is only set here, never cleared. 0x7fffffff + 1 is stored as 0x7fffffff when saturating,
    // otherwise as its low 32 bits, 0x80000000.
    if (s > 0x7fffffff || s < -0x80000000ll)
    {
      m.m_st1 |= 1;
      if (m.m_st1 & 8)
        s = s > 0 ? 0x7fffffff : -0x80000000ll;
    }
    m.m_acc = static_cast<s32>(static_cast<u32>(s));
  }

  // Bit 51 is the sign of the MACC. The value fits a window when the bits from `from` up to 50 all
  // repeat that sign.
  static bool AllEqual(u64 v, u32 from)
  {
    for (u32 bit = from; bit < 51; bit++)
    {
      if (((v >> bit) & 1) != ((v >> 51) & 1))
        return false;
    }
    return true;
  }

  s64 MaccOut()
  {
    const s64 mac = m.m_maccDelayed;
    const u32 s = OutShift();
    // Left shifts are done as unsigned multiplications because the bits pushed out of the top must
    // simply be lost; the right shift stays signed.
    u64 u = s == 0 ? static_cast<u64>(mac) : s == 1 ? static_cast<u64>(mac) * 4 : s == 2 ? static_cast<u64>(mac) * 16
                                                                                         : static_cast<u64>(mac >> 8);
    // Each constant is half of the lowest bit the rounding keeps: 0x800000 is half of bit 24, the
    // first one left after mode 2 clears its low bits.
    const u64 add[] = {0, 0x8000, 0x800000, 0x20000, 0x80000000};
    u += add[Round()];
    bool over = !AllEqual(u, 47);
    // The unshifted value needs its own test, since a left shift can carry the evidence past bit
    // 51. With shift 1, a MACC with only bit 50 set becomes bit 52, and bits 47 to 51 look clean;
    // the window from bit 45 still catches it.
    if (s < 3 && !AllEqual(static_cast<u64>(mac), 47 - 2 * s))
      over = true;
    if (over)
      m.m_st1 |= 0x40;
    const u32 clearBelow[] = {0, 0, 24, 18, 32};
    // Low bits are cleared before the limit is applied, so a saturated result keeps all its ones.
    u &= ~((u64{1} << clearBelow[Round()]) - 1);
    if (over && Mode(TMS57002::ST1_MACC_SATURATE))
      u = ((u >> 51) & 1) ? ~u64{0x7fffffffffff} : 0x7fffffffffff;
    // Without saturation the result can be wider than 32 bits: bit 50 comes out as bit 34.
    // StoreAcc() then sees an overflow of its own.
    return static_cast<s64>(u) >> 16;
  }

  void Mac(s64 product, bool accumulate)
  {
    if (!accumulate)
    {
      m.m_macc = product;
      return;
    }
    const u64 mac = static_cast<u64>(m.m_macc);
    const u32 p = PreShift();
    // Only the old MACC is pre-shifted, not the product, and it is the current m_macc rather than
    // a delayed stage. The sum is unsigned so that it wraps.
    const u64 pre = p == 0 ? mac : p == 1 ? mac * 4 : p == 2 ? mac * 16 : static_cast<u64>(m.m_macc >> 16);
    m.m_macc = static_cast<s64>(pre + static_cast<u64>(product));
  }

  void Pre()
  {
    switch (cat2)
    {
      case 1: m.m_coef[CAddr()] = static_cast<s32>(T()); break;
      case 2: DWord() = static_cast<s32>(static_cast<u32>(T()) >> 8); break;
      case 3: DWord() = static_cast<s32>((static_cast<u64>(MaccOut()) >> 8) & 0xffffff); break;
      case 5: m.m_coef[CAddr()] = static_cast<s32>(MaccOut()); break;
      case 6:
      case 7:
      {
        // Fields 6 and 7 store raw bits of the delayed MACC, with no output shift or rounding; the
        // shift only picks the overflow window. 0x123456789abc gives 0x123400 for field 6 and
        // 0x56789a for field 7.
        const u64 mac = static_cast<u64>(m.m_maccDelayed);
        const bool over = OutShift() < 3 && !AllEqual(mac, 47 - 2 * OutShift());
        if (over)
          m.m_st1 |= 0x40;
        u32 v = cat2 == 6 ? ((mac >> 32) & 0xffff) << 8 : (mac >> 8) & 0xffffff;
        if (over && Mode(TMS57002::ST1_MACC_SATURATE))
          v = cat2 == 6 ? (((mac >> 51) & 1) ? 0x800000 : 0x7fff00) : (((mac >> 51) & 1) ? 0 : 0xffffff);
        DWord() = static_cast<s32>(v);
        break;
      }
      case 8: m.m_ca = static_cast<u8>(static_cast<u32>(T()) >> 24); break;
      case 9: m.m_id = static_cast<u8>(static_cast<u32>(T()) >> 24); break;
      case 15: DWord() = static_cast<s32>(m.m_xrd); break;
      case 16: case 17: case 18: case 19: DWord() = static_cast<s32>(m.m_serialIn[cat2 - 16]); break;
      case 32: case 33: case 34: case 35:
        m.m_serialOut[cat2 - 32] = static_cast<u32>(static_cast<u64>(MaccOut()) >> 8) & 0xffffff;
        break;
      case 49:
        // The test comes before C() so that a transfer refused because the host has not taken the
        // last one leaves the update queue alone.
        if (m.m_status & TMS57002::STATUS_HOST_DATA_READY)
          break;
        {
          const u32 v = C();
          for (u32 i = 0; i < 4; i++)
            m.m_hostBytes[i] = static_cast<u8>(v >> (24 - 8 * i));
          m.m_hostIndex = 0;
          m.m_status |= TMS57002::STATUS_HOST_DATA_READY;
        }
        break;
      default: break;
    }
  }

  void Cat1()
  {
    switch (cat1)
    {
      case 1:
      {
        const s64 t = T();
        if (t >= 0)
          m.m_acc = static_cast<s32>(t);
        else if (t == -0x80000000ll)
          m.m_st1 |= 1, m.m_acc = INT32_MIN;
        else
          m.m_acc = static_cast<s32>(-t);
        break;
      }
      case 2: StoreAcc(-T()); break;
      case 3: StoreAcc(DShl8() + T()); break;
      case 4: { const s64 c = Cs(); StoreAcc(c + T()); break; }
      // ST1_DATA_SHIFT7 counts where the operand is Dx(), as in the sums with MaccOut(); sums
      // using DShl8() ignore it.
      case 5: { const s64 d = Dx(); StoreAcc(d + MaccOut()); break; }
      case 6: { const s64 c = Cs(); StoreAcc(c + MaccOut()); break; }
      case 7: { const s64 d = DShl8(); StoreAcc(d + Cs()); break; }
      case 9: StoreAcc(DShl8() - T()); break;
      case 10: { const s64 c = Cs(); StoreAcc(c - T()); break; }
      case 11: { const s64 d = Dx(); StoreAcc(d - MaccOut()); break; }
      case 12: { const s64 c = Cs(); StoreAcc(c - MaccOut()); break; }
      case 13: { const s64 d = DShl8(); StoreAcc(d - Cs()); break; }
      case 17: m.m_acc = static_cast<s32>(Dx()); break;
      case 18: m.m_acc = static_cast<s32>(C()); break;
      case 20: m.m_acc &= static_cast<s32>(Dx()); break;
      case 21: m.m_acc &= static_cast<s32>(C()); break;
      case 22: { const s32 d = static_cast<s32>(Dx()); m.m_acc = static_cast<s32>(C()) & d; break; }
      case 23: m.m_acc |= static_cast<s32>(Dx()); break;
      case 24: m.m_acc |= static_cast<s32>(C()); break;
      case 25: { const s32 d = static_cast<s32>(Dx()); m.m_acc = static_cast<s32>(C()) | d; break; }
      case 33: case 36: case 40: case 41:
      {
        const s64 d = (cat1 == 33 || cat1 == 36) ? Ds() : Du();
        const s64 c = Cs();
        m.m_lastCoef = static_cast<u32>(c);
        Mac((c * d) >> 7, cat1 == 36 || cat1 == 41);
        break;
      }
      case 37: case 42:
      {
        const s64 d = cat1 == 37 ? Ds() : Du();
        const s64 t = T();
        m.m_lastCoef = static_cast<u32>(t);
        Mac((t * d) >> 7, true);
        break;
      }
      case 34: case 38: case 46:
      {
        const s64 c = Cs();
        m.m_lastCoef = static_cast<u32>(c);
        // T() holds a data word eight bits higher than Ds() does, so shifting by 15 matches the
        // scale of the >> 7 products; field 46 keeps one bit more.
        Mac((c * T()) >> (cat1 == 46 ? 14 : 15), cat1 != 34);
        break;
      }
      case 49:
        // Loads write the stage as well, so MaccOut() sees them one word later instead of two.
        m.m_macc = m.m_maccStage = DShl8() * 65536;
        break;
      case 50:
        m.m_macc = m.m_maccStage = static_cast<s64>((static_cast<u64>(m.m_macc) & ~u64{0xffffff}) | D());
        break;
      case 51:
        m.m_macc = m.m_maccStage = Cs() * 65536;
        break;
      case 52:
      case 53:
      {
        const u64 mac = static_cast<u64>(m.m_macc);
        const u64 moved = cat1 == 52 ? (mac << 1) & 0x7fffffffffffe : (mac >> 1) & 0x7ffffffffffff;
        // Bit 51 stays in place and the bits above it are cleared. Shifting right copies the sign
        // into bit 50: -2 becomes 0xfffffffffffff.
        m.m_macc = static_cast<s64>((mac & 0x8000000000000) | moved);
        break;
      }
      case 56:
      case 57:
        if (m.m_status & (TMS57002::STATUS_EXT_READ | TMS57002::STATUS_EXT_WRITE))
          break;
        if (cat1 == 56)
          m.m_xwr = D();
        m.m_xoa = C();
        // ExtAddress() reads m_xoa, so the offset must be set first. This is the emulator's own
        // method, so the reference does not check its arithmetic independently.
        m.m_extAddress = m.ExtAddress();
        m.m_status |= cat1 == 56 ? TMS57002::STATUS_EXT_WRITE : TMS57002::STATUS_EXT_READ;
        break;
      default: break;
    }
  }

  TMS57002& m;
  const u32 st1; // modes at decode time
  const u8 op;
  bool bit10, bit9, bit8, bit7;
  u32 cat1, cat2;
};

template<typename T, size_t N>
void Diff(std::ostringstream& out, const char* name, const T (&a)[N], const T (&b)[N])
{
  for (size_t i = 0; i < N; i++)
  {
    if (a[i] != b[i])
      out << name << "[" << i << "] " << std::hex << static_cast<s64>(a[i]) << " vs " << static_cast<s64>(b[i]) << "\n";
  }
}

std::string Differences(const TMS57002& got, const TMS57002& want)
{
  std::ostringstream out;
#define SCALAR(f)                                                                                                    \
  if (got.f != want.f)                                                                                               \
    out << #f << " " << std::hex << static_cast<s64>(got.f) << " vs " << static_cast<s64>(want.f) << "\n";
  SCALAR(m_acc) SCALAR(m_macc) SCALAR(m_maccStage) SCALAR(m_maccDelayed) SCALAR(m_st1) SCALAR(m_status)
  SCALAR(m_ca) SCALAR(m_id) SCALAR(m_pc) SCALAR(m_lastCoef) SCALAR(m_xoa) SCALAR(m_xwr) SCALAR(m_extAddress)
  SCALAR(m_hostIndex) SCALAR(m_updateRead) SCALAR(m_rptcPending)
#undef SCALAR
  Diff(out, "coef", got.m_coef, want.m_coef);
  Diff(out, "data0", got.m_data0, want.m_data0);
  Diff(out, "data1", got.m_data1, want.m_data1);
  Diff(out, "so", got.m_serialOut, want.m_serialOut);
  Diff(out, "host", got.m_hostBytes, want.m_hostBytes);
  return out.str();
}

class RandomState
{
public:
  explicit RandomState(u32 seed) : rng(seed) {}

  u32 Bits(u32 n) { return static_cast<u32>(rng()) & ((n >= 32) ? ~0u : ((1u << n) - 1)); }
  bool Chance(u32 percent) { return Bits(7) % 100 < percent; }

  s64 Macc()
  {
    // Values near the overflow windows matter most.
    const s64 magnitude = static_cast<s64>(((u64{rng()} << 32) | rng()) >> (Bits(6)));
    return Chance(50) ? magnitude : -magnitude;
  }

  s32 Acc()
  {
    static constexpr u32 edges[] = {0, 1, 0x7fffffff, 0x80000000, 0xffffffff, 0x00ffffff, 0x01000000, 0x7fffff00};
    return static_cast<s32>(Chance(30) ? edges[Bits(3)] : Bits(32) >> Bits(5));
  }

  void Fill(TMS57002& dsp)
  {
    for (s32& c : dsp.m_coef)
      c = static_cast<s32>(Bits(32) >> Bits(5));
    for (s32& d : dsp.m_data0)
      d = static_cast<s32>(Bits(24));
    for (s32& d : dsp.m_data1)
      d = static_cast<s32>(Bits(24));
    for (u32& s : dsp.m_serialIn)
      s = Bits(24);
    dsp.m_xrd = Bits(24);
    dsp.m_acc = Acc();
    dsp.m_macc = Macc();
    dsp.m_maccStage = Macc();
    dsp.m_maccDelayed = Macc();
    dsp.m_st1 = Bits(24);
    dsp.m_st0 = Bits(18);
    dsp.m_xba = Bits(19);
    dsp.m_ca = static_cast<u8>(Bits(8));
    dsp.m_id = static_cast<u8>(Bits(8));
    dsp.m_ba0 = static_cast<u8>(Bits(8));
    dsp.m_ba1 = static_cast<u8>(Bits(8));
    dsp.m_status = Chance(20) ? TMS57002::STATUS_HOST_DATA_READY : 0;
    dsp.m_updateRead = static_cast<u8>(Bits(4));
    dsp.m_updateWrite = Chance(30) ? static_cast<u8>(Bits(4)) : dsp.m_updateRead;
    for (u32& q : dsp.m_updateQueue)
      q = Bits(32);
    // Matching CA half the time lets register-addressed reads start the queue.
    dsp.m_updateAddress = Chance(50) ? dsp.m_ca : static_cast<u8>(Bits(8));
  }

  std::mt19937_64 rng;
};

void CompareWord(TMS57002& dsp, TMS57002& want, RandomState& random, u32 word)
{
  random.Fill(dsp);
  dsp.ClearCache();
  dsp.m_program[0] = word;
  dsp.m_program[1] = IDLE;
  dsp.m_pc = 0;
  dsp.m_rptc = 0;
  dsp.m_rptcPending = 0;

  // The copy must follow the setup and precede Execute(), so both sides start from the same state.
  want = dsp;
  Reference(want, word).Run();

  dsp.Execute(1);
  const std::string diff = Differences(dsp, want);
  ASSERT_TRUE(diff.empty()) << "word " << std::hex << word << " st1 " << want.m_st1 << "\n" << diff;
}

// Compares 150 random words of each field; `makeWord` builds a word of the field.
template<size_t N, typename MakeWord>
void CompareFields(const u32 (&fields)[N], u32 seed, MakeWord&& makeWord)
{
  auto dsp = MakeDsp();
  auto snapshot = std::make_unique<TMS57002>();
  RandomState random(seed);
  for (u32 field : fields)
  {
    for (u32 i = 0; i < 150; i++)
    {
      CompareWord(*dsp, *snapshot, random, makeWord(random, field));
      // The ASSERT in CompareWord() only leaves that function; without this check the loop would
      // run on after a mismatch.
      if (::testing::Test::HasFatalFailure())
        return;
    }
  }
}

TEST(Tms57002Reference, Category1FamiliesMatchTheReference)
{
  // With a transfer in the same word now and then.
  CompareFields(CAT1_FIELDS, 1, [](RandomState& random, u32 field) {
    const u32 cat2 = random.Chance(60) ? 0 : PRE_FIELDS[random.Bits(8) % CountOf(PRE_FIELDS)];
    return Word(field, cat2, random.Bits(4), random.Bits(8));
  });
}

TEST(Tms57002Reference, Category2TransfersMatchTheReference)
{
  CompareFields(PRE_FIELDS, 2,
                [](RandomState& random, u32 field) { return Word(0, field, random.Bits(4), random.Bits(8)); });
}

} // namespace
