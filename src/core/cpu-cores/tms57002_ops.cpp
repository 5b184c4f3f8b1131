// TMS57002 op bodies. Each family is one template over the decoded-op id; the id's
// selectors (addressing, data bank, shifts, rounding, saturation) are constants of
// the instantiation, so a body tests no mode the decoder already resolved.

#include "core/cpu-cores/tms57002_private.h"

#include <utility>

using namespace TMS57002Ids;

namespace {

using Op = TMS57002::DecodedOp;
using Table = std::array<OpHandler, TMS57002::LAST_OP_ID + 1>;

// Runs decoded TMS57002 ops through a table, built at compile time, that holds one handler per op
// id. Register finds the id block of an op family and instantiates its body for each id in it, and
// Operands turns that id back into constant selectors. At run time Step executes one body and
// follows op.next through RunOps, so a word runs as a chain of calls until EndOp steps the
// addresses and returns the link to the next word. The bodies share the registers in the dsp
// object, so their order in the chain decides which values each one sees.
constexpr u32 EXT_BUSY = TMS57002::STATUS_EXT_READ | TMS57002::STATUS_EXT_WRITE;

constexpr s32 SignExtend24(u32 value)
{
  // Moving bit 23 up to bit 31 drops the top byte and lets the arithmetic right shift copy the
  // sign down: 0x800000 becomes -8388608.
  return static_cast<s32>(value << 8) >> 8;
}

// Operands of one id, shaped by the selectors folded into it.
template<u32 Id>
struct Operands
{
  // Valid for family ids, 4 and up. The end ops 0-3 belong to no family, and Id - first would wrap
  // for them.
  static constexpr Family FAMILY = FamilyOf(Id);
  // A selector missing from the layout reads as 0, which turns its branch off. Example: id 13 lies
  // in the block starting at 8 with weights dInd 1, dataBank 2, accShift7 4, so k = 5 gives dInd =
  // 1, dataBank = 0, accShift7 = 1.
  static constexpr Selectors S = Unpack(FAMILY.layout, Id - FAMILY.first);
  static constexpr u32 FIELD = FAMILY.field;

  static ALWAYS_INLINE u8 CAddress(const TMS57002& dsp, const Op& op) { return S.cInd ? dsp.m_ca : op.operand; }

  // Returns a reference so that loads and stores share one address calculation.
  static ALWAYS_INLINE s32& DWord(TMS57002& dsp, const Op& op)
  {
    const u8 address = S.dInd ? dsp.m_id : op.operand;
    // The base register is added before the modulo, so an access past the end of the bank wraps to
    // its start.
    if constexpr (S.dataBank)
      return dsp.m_data1[(dsp.m_ba1 + address) % TMS57002::DATA1_SIZE];
    else
      return dsp.m_data0[(dsp.m_ba0 + address) % TMS57002::DATA0_SIZE];
  }

  // The stored word comes back unmasked; callers that need exactly 24 bits mask it or shift the
  // top byte out.
  static ALWAYS_INLINE u32 D(TMS57002& dsp, const Op& op) { return static_cast<u32>(DWord(dsp, op)); }

  // D in bits 8-31, halved under dataShift7.
  static ALWAYS_INLINE s32 DShl8(TMS57002& dsp, const Op& op)
  {
    const s32 value = static_cast<s32>(D(dsp, op) << 8);
    // The halving acts on the signed value and so keeps the sign: D = 0x800000 gives 0x80000000,
    // then 0xC0000000.
    return S.dataShift7 ? (value >> 1) : value;
  }

  static ALWAYS_INLINE u32 C(TMS57002& dsp, const Op& op) { return dsp.FetchCoef(CAddress(dsp, op)); }

  // The ACC operand: ACC, or ACC << 7 wrapped to 32 bits.
  static ALWAYS_INLINE s32 T(const TMS57002& dsp)
  {
    // The shift is done unsigned so that bits lost at the top wrap instead of overflowing: ACC =
    // 0x01000000 becomes 0x80000000, a negative operand.
    return S.accShift7 ? static_cast<s32>(static_cast<u32>(dsp.m_acc) << 7) : dsp.m_acc;
  }

  static ALWAYS_INLINE s64 MaccOut(TMS57002& dsp) { return dsp.MaccOutput(S.outShift, S.round, S.saturate); }

  // MACC before a multiply-accumulate adds its product.
  static ALWAYS_INLINE u64 PreShifted(s64 macc)
  {
    // Codes 0, 1 and 2 shift left by 0, 2 and 4 bits, while code 3 is a right shift by 16 that
    // keeps the sign. Families without this selector get code 0 and leave MACC as it is.
    if constexpr (S.preShift == 3)
      return static_cast<u64>(macc >> 16);
    else
      return static_cast<u64>(macc) << (2 * S.preShift);
  }
};

// ---------------------------------------------------------------------------------
// Category 1: ACC arithmetic and logic.

enum class Src
{
  Data, // D << 8 (halved under dataShift7)
  Coef,
  Acc, // t: ACC, or ACC << 7
  Macc, // MACC output
};

// Widens each source to 64 bits, with the coefficient read as signed 32-bit, so callers can add or
// subtract before anything is cut to the width of ACC.
template<u32 Id, Src X>
ALWAYS_INLINE s64 Fetch(TMS57002& dsp, const Op& op)
{
  using O = Operands<Id>;
  if constexpr (X == Src::Data)
    return O::DShl8(dsp, op);
  else if constexpr (X == Src::Coef)
    return static_cast<s32>(O::C(dsp, op));
  else if constexpr (X == Src::Acc)
    return O::T(dsp);
  else
    return O::MaccOut(dsp);
}

// ACC <- StoreAcc(A + B) or StoreAcc(A - B).
template<u32 Id, Src A, Src B, bool Subtract>
struct AccArith
{
  static void Run(TMS57002& dsp, const Op& op)
  {
    const s64 a = Fetch<Id, A>(dsp, op);
    const s64 b = Fetch<Id, B>(dsp, op);
    // StoreAcc receives the full 64-bit result, not one already wrapped to 32 bits, so an ACC
    // overflow is still visible in the value.
    dsp.StoreAcc(Subtract ? (a - b) : (a + b));
  }
};

// These aliases reduce each body to a template over the id alone, the shape Register accepts.
template<u32 Id> using DataPlusAcc = AccArith<Id, Src::Data, Src::Acc, false>;
template<u32 Id> using CoefPlusAcc = AccArith<Id, Src::Coef, Src::Acc, false>;
template<u32 Id> using DataPlusMacc = AccArith<Id, Src::Data, Src::Macc, false>;
template<u32 Id> using CoefPlusMacc = AccArith<Id, Src::Coef, Src::Macc, false>;
template<u32 Id> using DataPlusCoef = AccArith<Id, Src::Data, Src::Coef, false>;
// In the subtractions ACC or MACC is what gets subtracted: this one is D - ACC, not ACC - D.
template<u32 Id> using DataMinusAcc = AccArith<Id, Src::Data, Src::Acc, true>;
template<u32 Id> using CoefMinusAcc = AccArith<Id, Src::Coef, Src::Acc, true>;
template<u32 Id> using DataMinusMacc = AccArith<Id, Src::Data, Src::Macc, true>;
template<u32 Id> using CoefMinusMacc = AccArith<Id, Src::Coef, Src::Macc, true>;
template<u32 Id> using DataMinusCoef = AccArith<Id, Src::Data, Src::Coef, true>;

template<u32 Id>
struct NegateAcc
{
  // Widening comes before the negation because -2^31 has no positive counterpart in 32 bits;
  // StoreAcc gets +2^31 intact.
  static void Run(TMS57002& dsp, const Op&) { dsp.StoreAcc(-static_cast<s64>(Operands<Id>::T(dsp))); }
};

// Never saturates; only -2^31 overflows.
template<u32 Id>
struct AbsAcc
{
  static void Run(TMS57002& dsp, const Op&)
  {
    const s32 t = Operands<Id>::T(dsp);
    if (t >= 0)
    {
      // Under accShift7 this is the shifted operand, so ACC changes even when the value is not
      // negative.
      dsp.m_acc = t;
      return;
    }
    // Unsigned negation is defined for every input. 0x80000000 maps to itself, so a result that is
    // still negative marks the one overflow case, and ACC then holds -2^31.
    const u32 negated = 0u - static_cast<u32>(t);
    if (static_cast<s32>(negated) < 0)
      dsp.m_st1 |= TMS57002::ST1_ACC_OVERFLOW;
    dsp.m_acc = static_cast<s32>(negated);
  }
};

enum class Logic
{
  Load,
  And,
  Or,
};

// ACC <- A, A AND B, A OR B on all 32 bits, without flags.
template<u32 Id, Logic L, Src A, Src B = Src::Acc>
struct AccLogic
{
  static void Run(TMS57002& dsp, const Op& op)
  {
    // Data arrives shifted left by 8, so its low byte is zero: an AND clears the low byte of ACC,
    // while an OR leaves it alone.
    const u32 a = static_cast<u32>(Fetch<Id, A>(dsp, op));
    if constexpr (L == Logic::Load)
    {
      dsp.m_acc = static_cast<s32>(a);
    }
    else
    {
      const u32 b = static_cast<u32>(Fetch<Id, B>(dsp, op));
      dsp.m_acc = static_cast<s32>(L == Logic::And ? (a & b) : (a | b));
    }
  }
};

template<u32 Id> using LoadData = AccLogic<Id, Logic::Load, Src::Data>;
template<u32 Id> using LoadCoef = AccLogic<Id, Logic::Load, Src::Coef>;
// The layouts of the AND and OR families carry no accShift7 selector, so their ACC operand is
// plain ACC whatever that mode says.
template<u32 Id> using AndData = AccLogic<Id, Logic::And, Src::Data>;
template<u32 Id> using AndCoef = AccLogic<Id, Logic::And, Src::Coef>;
template<u32 Id> using CoefAndData = AccLogic<Id, Logic::And, Src::Data, Src::Coef>;
template<u32 Id> using OrData = AccLogic<Id, Logic::Or, Src::Data>;
template<u32 Id> using OrCoef = AccLogic<Id, Logic::Or, Src::Coef>;
template<u32 Id> using CoefOrData = AccLogic<Id, Logic::Or, Src::Data, Src::Coef>;

// ---------------------------------------------------------------------------------
// Category 1: multiplier.

enum class Factors
{
  CoefData, // C x D, D signed
  CoefDataUnsigned,
  AccData, // t x D, D signed
  AccDataUnsigned,
  CoefAcc, // C x t
};

// MACC <- product >> Shift, or pre(MACC) + (product >> Shift). Wraps in 64 bits.
template<u32 Id, Factors F, u32 Shift, bool Accumulate>
struct Multiply
{
  static void Run(TMS57002& dsp, const Op& op)
  {
    using O = Operands<Id>;
    s64 product;
    if constexpr (F == Factors::CoefData)
    {
      const u32 d = O::D(dsp, op);
      // Product takes the two raw operands, so the Shift parameter plays no part on this path.
      product = dsp.Product(O::C(dsp, op), d);
    }
    else if constexpr (F == Factors::CoefDataUnsigned)
    {
      // The mask makes D a value from 0 to 16777215: 0xffffff counts as 16777215 here, but as -1
      // in the signed variants.
      const u32 d = O::D(dsp, op) & 0xffffff;
      const u32 c = O::C(dsp, op);
      dsp.m_lastCoef = c;
      // A signed 32-bit factor times a 24-bit one fits in 64 bits. The right shift rounds toward
      // minus infinity, so a product of -1 stays -1.
      product = (static_cast<s64>(static_cast<s32>(c)) * d) >> Shift;
    }
    else if constexpr (F == Factors::CoefAcc)
    {
      const u32 c = O::C(dsp, op);
      dsp.m_lastCoef = c;
      product = (static_cast<s64>(static_cast<s32>(c)) * O::T(dsp)) >> Shift;
    }
    else
    {
      const u32 d = O::D(dsp, op);
      const s64 data = (F == Factors::AccData) ? SignExtend24(d) : static_cast<s64>(d & 0xffffff);
      const s32 t = O::T(dsp);
      // ACC takes the place of the coefficient in this product, so it is what gets recorded as the
      // last one.
      dsp.m_lastCoef = static_cast<u32>(t);
      product = (static_cast<s64>(t) * data) >> Shift;
    }

    // The pre-shift applies to the old MACC, never to the new product. Adding as unsigned gives
    // the 64-bit wrap without signed overflow.
    if constexpr (Accumulate)
      dsp.m_macc = static_cast<s64>(O::PreShifted(dsp.m_macc) + static_cast<u64>(product));
    else
      dsp.m_macc = product;
  }
};

template<u32 Id> using MulCoefData = Multiply<Id, Factors::CoefData, 7, false>;
// The shift is 15 where D products use 7 because ACC holds data 8 bits higher. D = 0x400000 and
// ACC = 0x40000000 both give C x 2^15.
template<u32 Id> using MulCoefAcc = Multiply<Id, Factors::CoefAcc, 15, false>;
template<u32 Id> using MacAdd = Multiply<Id, Factors::CoefData, 7, true>;
template<u32 Id> using MacAccData = Multiply<Id, Factors::AccData, 7, true>;
template<u32 Id> using MacCoefAcc = Multiply<Id, Factors::CoefAcc, 15, true>;
template<u32 Id> using MulCoefDataUnsigned = Multiply<Id, Factors::CoefDataUnsigned, 7, false>;
template<u32 Id> using MacCoefDataUnsigned = Multiply<Id, Factors::CoefDataUnsigned, 7, true>;
template<u32 Id> using MacAccDataUnsigned = Multiply<Id, Factors::AccDataUnsigned, 7, true>;
// Shifting by 14 instead of 15 doubles the product: 2^60 adds 2^46 rather than 2^45.
template<u32 Id> using MacCoefAccShl1 = Multiply<Id, Factors::CoefAcc, 14, true>;

// MACC loads are seen one instruction later: they write the pipeline stage too.
template<u32 Id>
struct LoadMacc
{
  static void Run(TMS57002& dsp, const Op& op)
  {
    using O = Operands<Id>;
    u64 value;
    // Field 49 puts bit 0 of D at bit 24, extends the sign and clears the low 24 bits. Field 50
    // replaces just those low bits, so to load both halves 49 has to come before 50.
    if constexpr (O::FIELD == 49)
      value = static_cast<u64>(static_cast<s64>(static_cast<s32>(O::D(dsp, op) << 8))) << 16;
    else if constexpr (O::FIELD == 50)
      value = (static_cast<u64>(dsp.m_macc) & ~u64{0xffffff}) | O::D(dsp, op);
    else
      value = static_cast<u64>(static_cast<s64>(static_cast<s32>(O::C(dsp, op)))) << 16;
    dsp.m_macc = static_cast<s64>(value);
    dsp.m_maccStage = dsp.m_macc;
  }
};

// One-bit shifts inside 52 bits; bit 51 keeps its value.
template<u32 Id>
struct ShiftMacc
{
  static void Run(TMS57002& dsp, const Op&)
  {
    constexpr u64 sign = u64{1} << 51;
    const u64 m = static_cast<u64>(dsp.m_macc);
    // Shifting right, the old bit 51 also lands in bit 50, which makes it an arithmetic shift.
    // Shifting left, the old bit 50 is lost because the sign is put back unchanged.
    const u64 moved = (Operands<Id>::FIELD == 52) ? ((m << 1) & 0x7fffffffffffeull) : ((m >> 1) & 0x7ffffffffffffull);
    dsp.m_macc = static_cast<s64>((m & sign) | moved);
  }
};

// A transfer in progress ignores a new start entirely.
template<u32 Id, bool Write>
struct ExtStart
{
  static void Run(TMS57002& dsp, const Op& op)
  {
    using O = Operands<Id>;
    if (dsp.m_status & EXT_BUSY)
      return;
    if constexpr (Write)
      dsp.m_xwr = O::D(dsp, op);
    // The offset is stored before ExtAddress() is called, so the call runs with the new value in
    // place.
    dsp.m_xoa = O::C(dsp, op);
    dsp.m_extAddress = dsp.ExtAddress();
    // No data moves here: the op latches the address, and for a write the word, then raises the
    // busy bit that turns later starts away.
    dsp.m_status |= Write ? TMS57002::STATUS_EXT_WRITE : TMS57002::STATUS_EXT_READ;
  }
};

template<u32 Id> using ExtWriteStart = ExtStart<Id, true>;
template<u32 Id> using ExtReadStart = ExtStart<Id, false>;

// ---------------------------------------------------------------------------------
// Category 2 transfers, before the category-1 op.

template<u32 Id>
struct StoreAccToCoef
{
  static void Run(TMS57002& dsp, const Op& op)
  {
    using O = Operands<Id>;
    dsp.m_coef[O::CAddress(dsp, op)] = O::T(dsp);
  }
};

template<u32 Id>
struct StoreAccToData
{
  static void Run(TMS57002& dsp, const Op& op)
  {
    using O = Operands<Id>;
    // Keeps the top 24 bits: 0x12345678 is stored as 0x123456. The unsigned shift leaves bits
    // 24-31 of the word zero for negative values as well.
    O::DWord(dsp, op) = static_cast<s32>(static_cast<u32>(O::T(dsp)) >> 8);
  }
};

constexpr u32 OutputBits8To31(s64 output)
{
  return static_cast<u32>(static_cast<u64>(output) >> 8) & 0xffffff;
}

template<u32 Id>
struct StoreMaccToData
{
  static void Run(TMS57002& dsp, const Op& op)
  {
    using O = Operands<Id>;
    O::DWord(dsp, op) = static_cast<s32>(OutputBits8To31(O::MaccOut(dsp)));
  }
};

template<u32 Id>
struct StoreMaccToCoef
{
  static void Run(TMS57002& dsp, const Op& op)
  {
    using O = Operands<Id>;
    // Coefficients take the low 32 bits of the output, whereas the data and serial stores keep
    // bits 8-31.
    dsp.m_coef[O::CAddress(dsp, op)] = static_cast<s32>(static_cast<u32>(O::MaccOut(dsp)));
  }
};

// Raw MACC words; the output shift only picks the overflow window.
template<u32 Id>
struct StoreMaccWord
{
  static void Run(TMS57002& dsp, const Op& op)
  {
    using O = Operands<Id>;
    constexpr bool high = (O::FIELD == 6);
    // Reads the delayed MACC, not the value the newest multiply has written.
    const u64 m = static_cast<u64>(dsp.m_maccDelayed);
    bool overflow = false;
    // With output shift 3 there is no window, so this op neither flags nor saturates.
    if constexpr (O::S.outShift < 3)
    {
      // The window runs from this bit up to bit 51: 5 bits for shift 0, 7 for shift 1 and 9 for
      // shift 2.
      constexpr u32 low = 47 - 2 * O::S.outShift;
      constexpr u64 ones = (u64{1} << (52 - low)) - 1;
      const u64 window = (m >> low) & ones;
      // A value that fits has plain copies of the sign in the window, all zeros or all ones. With
      // shift 0, MACC = 2^47 gives window 1 and so overflows.
      overflow = (window != 0 && window != ones);
    }
    if (overflow)
      dsp.m_st1 |= TMS57002::ST1_MACC_OVERFLOW;

    // The high word is bits 32-47 with a zero low byte, the low word bits 8-31. MACC =
    // 0x123456789ABC gives 0x123400 and 0x56789A.
    u32 value = high ? static_cast<u32>((m >> 32) & 0xffff) << 8 : static_cast<u32>(m >> 8) & 0xffffff;
    if (O::S.saturate && overflow)
    {
      // Bit 51 gives the true sign. The limits work as a pair: 0x7fff00 with 0xffffff is the
      // largest positive value, 0x800000 with 0 the most negative.
      const bool negative = ((m >> 51) & 1) != 0;
      value = high ? (negative ? 0x800000 : 0x7fff00) : (negative ? 0 : 0xffffff);
    }
    O::DWord(dsp, op) = static_cast<s32>(value);
  }
};

template<u32 Id>
struct LoadAddressFromAcc
{
  static void Run(TMS57002& dsp, const Op&)
  {
    using O = Operands<Id>;
    // The address is the top byte of the operand: 0x12345678 gives 0x12. As this runs before the
    // category-1 op, an indirect access there already uses the new address.
    const u8 value = static_cast<u8>(static_cast<u32>(O::T(dsp)) >> 24);
    if constexpr (O::FIELD == 8)
      dsp.m_ca = value;
    else
      dsp.m_id = value;
  }
};

template<u32 Id>
struct NoEffect
{
  // The field is valid and has its own id, so it needs an empty body to pass the check that every
  // id is filled.
  static void Run(TMS57002&, const Op&) {}
};

// XRD (field 15) or SI0-SI3 (fields 16-19) into data memory.
template<u32 Id>
struct StoreRegister
{
  static void Run(TMS57002& dsp, const Op& op)
  {
    using O = Operands<Id>;
    // Field 15 never evaluates the serial index; the mask keeps that index within 0-3 even there,
    // where the subtraction wraps.
    const u32 value = (O::FIELD == 15) ? dsp.m_xrd : dsp.m_serialIn[(O::FIELD - 16) & 3];
    O::DWord(dsp, op) = static_cast<s32>(value);
  }
};

template<u32 Id>
struct StoreSerialOut
{
  static void Run(TMS57002& dsp, const Op&)
  {
    using O = Operands<Id>;
    // Fields 32-35 select outputs 0-3.
    dsp.m_serialOut[O::FIELD - 32] = OutputBits8To31(O::MaccOut(dsp));
  }
};

// Hands one coefficient to the host port; a value the host has not taken blocks it.
template<u32 Id>
struct HostRead
{
  static void Run(TMS57002& dsp, const Op& op)
  {
    // The test comes before the fetch, so a blocked op leaves the waiting bytes and the host's
    // position in them untouched.
    if (dsp.m_status & TMS57002::STATUS_HOST_DATA_READY)
      return;
    const u32 value = Operands<Id>::C(dsp, op);
    // The highest byte goes first: 0x12345678 is handed over as 12, 34, 56, 78.
    for (u32 i = 0; i < 4; i++)
      dsp.m_hostBytes[i] = static_cast<u8>(value >> (24 - 8 * i));
    dsp.m_hostIndex = 0;
    dsp.m_status |= TMS57002::STATUS_HOST_DATA_READY;
  }
};

// ---------------------------------------------------------------------------------
// Category 2 mode changes, after the category-1 op.

template<u32 Id>
struct ClearMaccOverflow
{
  // Running after the category-1 op, this also wipes an overflow raised earlier in the same word.
  static void Run(TMS57002& dsp, const Op&) { dsp.m_st1 &= ~TMS57002::ST1_MACC_OVERFLOW; }
};

template<u32 Id>
struct SetMode
{
  // Changes ST1 alone; ops that are already decoded keep the selectors folded into their ids.
  // Field 98, for example, stores 98 - 96 = 2 as the MACC output shift.
  static void Run(TMS57002& dsp, const Op&) { dsp.m_st1 = ApplyModeField(dsp.m_st1, Operands<Id>::FIELD); }
};

// ---------------------------------------------------------------------------------
// Category 3.

template<u32 Id>
struct Idle
{
  // Raises a status bit and nothing more; the remaining ops of the word still run.
  static void Run(TMS57002& dsp, const Op&) { dsp.m_status |= TMS57002::STATUS_IDLE; }
};

template<u32 Id>
struct Repeat
{
  // The count is parked as pending, and nothing in this op starts the repetition.
  static void Run(TMS57002& dsp, const Op& op) { dsp.m_rptcPending = op.operand; }
};

enum class Cond
{
  Always,
  AccNotNegative,
  AccPositive,
  AccNegative,
  AccNonZero,
  AccOverflow,
};

// The sign and zero tests look at the raw ACC and ignore accShift7.
template<Cond C>
ALWAYS_INLINE bool Holds(TMS57002& dsp)
{
  if constexpr (C == Cond::Always)
    return true;
  else if constexpr (C == Cond::AccNotNegative)
    return dsp.m_acc >= 0;
  else if constexpr (C == Cond::AccPositive)
    return dsp.m_acc > 0;
  else if constexpr (C == Cond::AccNegative)
    return dsp.m_acc < 0;
  else if constexpr (C == Cond::AccNonZero)
    return dsp.m_acc != 0;
  else
  {
    if (!(dsp.m_st1 & TMS57002::ST1_ACC_OVERFLOW))
      return false;
    // Testing the flag consumes it, so a second test fails until a new overflow sets it again.
    // This is why the function takes a mutable dsp.
    dsp.m_st1 &= ~TMS57002::ST1_ACC_OVERFLOW;
    return true;
  }
}

enum class Target
{
  Ca,
  Id,
  Pc,
};

template<u32 Id, Target T, Cond C = Cond::Always>
struct LoadFromOperand
{
  static void Run(TMS57002& dsp, const Op& op)
  {
    if (!Holds<C>(dsp))
      return;
    if constexpr (T == Target::Ca)
    {
      dsp.m_ca = op.operand;
    }
    else if constexpr (T == Target::Id)
    {
      dsp.m_id = op.operand;
    }
    else
    {
      dsp.m_pc = op.operand;
      // EndOp still returns the link stored in the word, so this bit is what signals that m_pc now
      // holds another target.
      dsp.m_status |= TMS57002::STATUS_BRANCH_TAKEN;
    }
  }
};

template<u32 Id> using LoadCa = LoadFromOperand<Id, Target::Ca>;
template<u32 Id> using LoadId = LoadFromOperand<Id, Target::Id>;
template<u32 Id> using LoadCaIfNotNegative = LoadFromOperand<Id, Target::Ca, Cond::AccNotNegative>;
template<u32 Id> using Branch = LoadFromOperand<Id, Target::Pc>;
template<u32 Id> using BranchIfPositive = LoadFromOperand<Id, Target::Pc, Cond::AccPositive>;
template<u32 Id> using BranchIfNegative = LoadFromOperand<Id, Target::Pc, Cond::AccNegative>;
template<u32 Id> using BranchIfNonZero = LoadFromOperand<Id, Target::Pc, Cond::AccNonZero>;
template<u32 Id> using BranchIfOverflow = LoadFromOperand<Id, Target::Pc, Cond::AccOverflow>;

// ---------------------------------------------------------------------------------
// The dispatch table.

// The handlers, and which ids have been given one.
struct Builder
{
  Table table{};
  // Starts out all false, so an id that no registration reaches can be found at compile time.
  std::array<bool, TMS57002::LAST_OP_ID + 1> filled{};
};

// Runs one op, then hands over to the next op of the word.
template<template<u32> class Body, u32 Id>
s32 Step(TMS57002& dsp, const Op& op)
{
  Body<Id>::Run(dsp, op);
  // Here op.next is the index of another op in the same word. Only EndOp returns it unfollowed, as
  // the link out of the word.
  return RunOps(dsp, dsp.m_ops[op.next]);
}

// Ends the word: bit 0 steps CA, bit 1 steps ID.
template<u32 Id>
s32 EndOp(TMS57002& dsp, const Op& op)
{
  // Runs last, so the other ops of the word see the addresses before the step, and an address
  // loaded by the word is stepped as well. Id 3 steps both.
  dsp.m_ca += Id & 1;
  dsp.m_id += Id >> 1;
  return op.next;
}

// Expands to one Step instantiation per id from First upwards and marks each of them as filled.
template<template<u32> class Body, u32 First, u32... K>
constexpr void Fill(Builder& builder, std::integer_sequence<u32, K...>)
{
  ((builder.table[First + K] = &Step<Body, First + K>, builder.filled[First + K] = true), ...);
}

template<template<u32> class Body, Kind K, u32 Field>
constexpr void Register(Builder& table)
{
  constexpr s32 index = FindFamily(K, Field);
  // A field missing from FAMILIES stops the build here rather than leaving a wrong table entry.
  static_assert(index >= 0, "no such field");
  constexpr Family family = FAMILIES[index];
  // The block size is the product of the selector radixes. A MACC sum with data has 2 x 2 x 2 x 4
  // x 5 x 2 = 320 ids, so field 5 fills 20-339.
  Fill<Body, family.first>(table, std::make_integer_sequence<u32, Count(family.layout)>{});
}

// For bodies that serve several fields and tell them apart through FIELD.
template<template<u32> class Body, Kind K, u32... Fields>
constexpr void RegisterAll(Builder& table)
{
  (Register<Body, K, Fields>(table), ...);
}

constexpr Builder BuildTable()
{
  Builder table;
  // The end ops have no entry in FAMILIES, so they are placed by hand; the other entries stay null
  // until registered.
  table.table = {&EndOp<0>, &EndOp<1>, &EndOp<2>, &EndOp<3>};
  for (u32 id = 0; id < FIRST_FAMILY_ID; id++)
    table.filled[id] = true;
  Register<AbsAcc, Kind::Cat1, 1>(table);
  Register<NegateAcc, Kind::Cat1, 2>(table);
  Register<DataPlusAcc, Kind::Cat1, 3>(table);
  Register<CoefPlusAcc, Kind::Cat1, 4>(table);
  Register<DataPlusMacc, Kind::Cat1, 5>(table);
  Register<CoefPlusMacc, Kind::Cat1, 6>(table);
  Register<DataPlusCoef, Kind::Cat1, 7>(table);
  Register<DataMinusAcc, Kind::Cat1, 9>(table);
  Register<CoefMinusAcc, Kind::Cat1, 10>(table);
  Register<DataMinusMacc, Kind::Cat1, 11>(table);
  Register<CoefMinusMacc, Kind::Cat1, 12>(table);
  Register<DataMinusCoef, Kind::Cat1, 13>(table);
  Register<LoadData, Kind::Cat1, 17>(table);
  Register<LoadCoef, Kind::Cat1, 18>(table);
  Register<AndData, Kind::Cat1, 20>(table);
  Register<AndCoef, Kind::Cat1, 21>(table);
  Register<CoefAndData, Kind::Cat1, 22>(table);
  Register<OrData, Kind::Cat1, 23>(table);
  Register<OrCoef, Kind::Cat1, 24>(table);
  Register<CoefOrData, Kind::Cat1, 25>(table);
  Register<MulCoefData, Kind::Cat1, 33>(table);
  Register<MulCoefAcc, Kind::Cat1, 34>(table);
  Register<MacAdd, Kind::Cat1, 36>(table);
  Register<MacAccData, Kind::Cat1, 37>(table);
  Register<MacCoefAcc, Kind::Cat1, 38>(table);
  Register<MulCoefDataUnsigned, Kind::Cat1, 40>(table);
  Register<MacCoefDataUnsigned, Kind::Cat1, 41>(table);
  Register<MacAccDataUnsigned, Kind::Cat1, 42>(table);
  Register<MacCoefAccShl1, Kind::Cat1, 46>(table);
  RegisterAll<LoadMacc, Kind::Cat1, 49, 50, 51>(table);
  RegisterAll<ShiftMacc, Kind::Cat1, 52, 53>(table);
  Register<ExtWriteStart, Kind::Cat1, 56>(table);
  Register<ExtReadStart, Kind::Cat1, 57>(table);

  // Field numbers repeat between kinds: field 1 is AbsAcc in category 1 but this store here, so
  // kind and field together form the key.
  Register<StoreAccToCoef, Kind::Pre, 1>(table);
  Register<StoreAccToData, Kind::Pre, 2>(table);
  Register<StoreMaccToData, Kind::Pre, 3>(table);
  Register<StoreMaccToCoef, Kind::Pre, 5>(table);
  RegisterAll<StoreMaccWord, Kind::Pre, 6, 7>(table);
  RegisterAll<LoadAddressFromAcc, Kind::Pre, 8, 9>(table);
  Register<NoEffect, Kind::Pre, 14>(table);
  RegisterAll<StoreRegister, Kind::Pre, 15, 16, 17, 18, 19>(table);
  RegisterAll<StoreSerialOut, Kind::Pre, 32, 33, 34, 35>(table);
  Register<HostRead, Kind::Pre, 49>(table);

  Register<ClearMaccOverflow, Kind::Post, 58>(table);
  // Each field listed must lie in a range known to ApplyModeField, which returns ST1 unchanged for
  // other numbers.
  RegisterAll<SetMode, Kind::Post, 60, 61, 64, 65, 68, 69, 72, 73, 74, 75, 80, 81, 84, 85, 88, 89, 90, 91, 96, 97,
              98, 99, 104, 105, 106, 107, 108, 109, 110, 111>(table);

  Register<Idle, Kind::Cat3, 8>(table);
  Register<Repeat, Kind::Cat3, 16>(table);
  Register<LoadCa, Kind::Cat3, 24>(table);
  Register<LoadId, Kind::Cat3, 32>(table);
  Register<LoadCaIfNotNegative, Kind::Cat3, 64>(table);
  Register<Branch, Kind::Cat3, 72>(table);
  Register<BranchIfPositive, Kind::Cat3, 80>(table);
  Register<BranchIfNegative, Kind::Cat3, 88>(table);
  Register<BranchIfNonZero, Kind::Cat3, 96>(table);
  Register<BranchIfOverflow, Kind::Cat3, 120>(table);
  return table;
}

// Checks the flags and not the handlers; one unfilled id is enough to fail the build.
constexpr bool EveryIdHasABody(const Builder& builder)
{
  for (u32 id = 0; id <= TMS57002::LAST_OP_ID; id++)
  {
    if (!builder.filled[id])
      return false;
  }
  return true;
}

// Evaluated by the compiler, so the dispatch table needs no set-up at run time.
constexpr Builder BUILT = BuildTable();
static_assert(EveryIdHasABody(BUILT), "every op id needs a body");

} // namespace

namespace TMS57002Ids {
// The extern declaration in the header gives this const array external linkage, so RunOps can
// reach it from other sources. The filled flags are not copied.
const std::array<OpHandler, TMS57002::LAST_OP_ID + 1> OP_HANDLERS = BUILT.table;
}
