// TMS57002 decoded-op numbering shared by the decoder and the op bodies. Every
// instruction field owns a block of ids; inside the block the addressing and the ST1
// modes that change its arithmetic are folded in as mixed-radix selectors.
#pragma once

#include "core/cpu-cores/tms57002.h"

#include <array>

namespace TMS57002Ids {

// Weight of each selector within a family's block; 0 when the family has no such selector.
struct Layout
{
  u16 cInd = 0; // C addressed through CA
  u16 dInd = 0; // D addressed through ID
  u16 dataShift7 = 0;
  u16 accShift7 = 0;
  u16 dataBank = 0;
  u16 outShift = 0; // maccOutShift 0-3
  u16 round = 0; // roundMode 0-4
  u16 saturate = 0; // maccSaturate
  u16 preShift = 0; // maccPreShift 0-3
};

struct Selectors
{
  bool cInd;
  bool dInd;
  bool dataShift7;
  bool accShift7;
  bool dataBank;
  u32 outShift;
  u32 round;
  bool saturate;
  u32 preShift;
};

enum class Kind : u8
{
  Cat1,
  Pre, // category-2 transfer, runs before the category-1 op
  Post, // category-2 mode change, runs after it
  Cat3,
};

struct Family
{
  Kind kind;
  u8 field;
  u16 first;
  Layout layout;
};

constexpr u32 Digit(u32 k, u16 weight, u32 radix)
{
  return weight ? (k / weight) % radix : 0;
}

constexpr u32 Count(const Layout& l)
{
  const auto radix = [](u16 weight, u32 r) { return weight ? r : 1; };
  return radix(l.cInd, 2) * radix(l.dInd, 2) * radix(l.dataShift7, 2) * radix(l.accShift7, 2) *
         radix(l.dataBank, 2) * radix(l.outShift, 4) * radix(l.round, 5) * radix(l.saturate, 2) *
         radix(l.preShift, 4);
}

constexpr Selectors Unpack(const Layout& l, u32 k)
{
  return Selectors{Digit(k, l.cInd, 2) != 0,   Digit(k, l.dInd, 2) != 0,     Digit(k, l.dataShift7, 2) != 0,
                   Digit(k, l.accShift7, 2) != 0, Digit(k, l.dataBank, 2) != 0, Digit(k, l.outShift, 4),
                   Digit(k, l.round, 5),        Digit(k, l.saturate, 2) != 0, Digit(k, l.preShift, 4)};
}

constexpr u32 Offset(const Layout& l, const Selectors& s)
{
  return l.cInd * s.cInd + l.dInd * s.dInd + l.dataShift7 * s.dataShift7 + l.accShift7 * s.accShift7 +
         l.dataBank * s.dataBank + l.outShift * s.outShift + l.round * s.round + l.saturate * s.saturate +
         l.preShift * s.preShift;
}

// Selector layouts shared by several fields.
constexpr Layout NONE{};
constexpr Layout ACC{.accShift7 = 1};
constexpr Layout C{.cInd = 1};
constexpr Layout C_ACC{.cInd = 1, .accShift7 = 2};
constexpr Layout D_BANK{.dInd = 1, .dataBank = 2};
constexpr Layout D_BANK_ACC{.dInd = 1, .accShift7 = 4, .dataBank = 2};
constexpr Layout C_D_BANK{.cInd = 1, .dInd = 2, .dataBank = 4};
constexpr Layout D_SHIFT_BANK{.dInd = 1, .dataShift7 = 2, .dataBank = 4};
constexpr Layout C_D_SHIFT_BANK{.cInd = 1, .dInd = 2, .dataShift7 = 4, .dataBank = 8};
constexpr Layout DATA_MACC{.dInd = 1, .dataShift7 = 2, .dataBank = 4, .outShift = 8, .round = 32, .saturate = 160};
constexpr Layout COEF_MACC{.cInd = 1, .outShift = 2, .round = 8, .saturate = 40};
constexpr Layout MAC_C_D{.cInd = 1, .dInd = 2, .dataBank = 4, .preShift = 8};
constexpr Layout MAC_A_D{.dInd = 1, .accShift7 = 4, .dataBank = 2, .preShift = 8};
constexpr Layout MAC_C_A{.cInd = 1, .accShift7 = 2, .preShift = 4};
constexpr Layout STORE_D_MACC{.dInd = 1, .dataBank = 2, .outShift = 4, .round = 16, .saturate = 80};
constexpr Layout STORE_D_MACC_WORD{.dInd = 1, .dataBank = 2, .outShift = 4, .saturate = 16};
constexpr Layout SERIAL_OUT{.outShift = 1, .round = 4, .saturate = 20};

constexpr u16 FIRST_FAMILY_ID = 4; // ids 0-3 are the end ops

// Every op family in id order; the blocks tile ids 4 to 1655.
constexpr Family FAMILIES[] = {
  {Kind::Cat1, 1, 4, ACC},
  {Kind::Cat1, 2, 6, ACC},
  {Kind::Cat1, 3, 8, D_BANK_ACC},
  {Kind::Cat1, 4, 16, C_ACC},
  {Kind::Cat1, 5, 20, DATA_MACC},
  {Kind::Cat1, 6, 340, COEF_MACC},
  {Kind::Cat1, 7, 420, C_D_BANK},
  {Kind::Cat1, 9, 428, D_BANK_ACC},
  {Kind::Cat1, 10, 436, C_ACC},
  {Kind::Cat1, 11, 440, DATA_MACC},
  {Kind::Cat1, 12, 760, COEF_MACC},
  {Kind::Cat1, 13, 840, C_D_BANK},
  {Kind::Cat1, 17, 848, D_SHIFT_BANK},
  {Kind::Cat1, 18, 856, C},
  {Kind::Cat1, 20, 858, D_SHIFT_BANK},
  {Kind::Cat1, 21, 866, C},
  {Kind::Cat1, 22, 868, C_D_SHIFT_BANK},
  {Kind::Cat1, 23, 884, D_SHIFT_BANK},
  {Kind::Cat1, 24, 892, C},
  {Kind::Cat1, 25, 894, C_D_SHIFT_BANK},
  {Kind::Cat1, 33, 910, C_D_BANK},
  {Kind::Cat1, 34, 918, C_ACC},
  {Kind::Cat1, 36, 922, MAC_C_D},
  {Kind::Cat1, 37, 954, MAC_A_D},
  {Kind::Cat1, 38, 986, MAC_C_A},
  {Kind::Cat1, 40, 1002, C_D_BANK},
  {Kind::Cat1, 41, 1010, MAC_C_D},
  {Kind::Cat1, 42, 1042, MAC_A_D},
  {Kind::Cat1, 46, 1074, MAC_C_A},
  {Kind::Cat1, 49, 1090, D_BANK},
  {Kind::Cat1, 50, 1094, D_BANK},
  {Kind::Cat1, 51, 1098, C},
  {Kind::Cat1, 52, 1100, NONE},
  {Kind::Cat1, 53, 1101, NONE},
  {Kind::Cat1, 56, 1102, C_D_BANK},
  {Kind::Cat1, 57, 1110, C},
  {Kind::Pre, 1, 1112, C_ACC},
  {Kind::Pre, 2, 1116, D_BANK_ACC},
  {Kind::Pre, 3, 1124, STORE_D_MACC},
  {Kind::Pre, 5, 1284, COEF_MACC},
  {Kind::Pre, 6, 1364, STORE_D_MACC_WORD},
  {Kind::Pre, 7, 1396, STORE_D_MACC_WORD},
  {Kind::Pre, 8, 1428, ACC},
  {Kind::Pre, 9, 1430, ACC},
  {Kind::Pre, 14, 1432, NONE},
  {Kind::Pre, 15, 1433, D_BANK},
  {Kind::Pre, 16, 1437, D_BANK},
  {Kind::Pre, 17, 1441, D_BANK},
  {Kind::Pre, 18, 1445, D_BANK},
  {Kind::Pre, 19, 1449, D_BANK},
  {Kind::Pre, 32, 1453, SERIAL_OUT},
  {Kind::Pre, 33, 1493, SERIAL_OUT},
  {Kind::Pre, 34, 1533, SERIAL_OUT},
  {Kind::Pre, 35, 1573, SERIAL_OUT},
  {Kind::Pre, 49, 1613, C},
  {Kind::Post, 58, 1615, NONE},
  {Kind::Post, 60, 1616, NONE},
  {Kind::Post, 61, 1617, NONE},
  {Kind::Post, 64, 1618, NONE},
  {Kind::Post, 65, 1619, NONE},
  {Kind::Post, 68, 1620, NONE},
  {Kind::Post, 69, 1621, NONE},
  {Kind::Post, 72, 1622, NONE},
  {Kind::Post, 73, 1623, NONE},
  {Kind::Post, 74, 1624, NONE},
  {Kind::Post, 75, 1625, NONE},
  {Kind::Post, 80, 1626, NONE},
  {Kind::Post, 81, 1627, NONE},
  {Kind::Post, 84, 1628, NONE},
  {Kind::Post, 85, 1629, NONE},
  {Kind::Post, 88, 1630, NONE},
  {Kind::Post, 89, 1631, NONE},
  {Kind::Post, 90, 1632, NONE},
  {Kind::Post, 91, 1633, NONE},
  {Kind::Post, 96, 1634, NONE},
  {Kind::Post, 97, 1635, NONE},
  {Kind::Post, 98, 1636, NONE},
  {Kind::Post, 99, 1637, NONE},
  {Kind::Post, 104, 1638, NONE},
  {Kind::Post, 105, 1639, NONE},
  {Kind::Post, 106, 1640, NONE},
  {Kind::Post, 107, 1641, NONE},
  {Kind::Post, 108, 1642, NONE},
  {Kind::Post, 109, 1643, NONE},
  {Kind::Post, 110, 1644, NONE},
  {Kind::Post, 111, 1645, NONE},
  {Kind::Cat3, 8, 1646, NONE},
  {Kind::Cat3, 16, 1647, NONE},
  {Kind::Cat3, 24, 1648, NONE},
  {Kind::Cat3, 32, 1649, NONE},
  {Kind::Cat3, 64, 1650, NONE},
  {Kind::Cat3, 72, 1651, NONE},
  {Kind::Cat3, 80, 1652, NONE},
  {Kind::Cat3, 88, 1653, NONE},
  {Kind::Cat3, 96, 1654, NONE},
  {Kind::Cat3, 120, 1655, NONE},
};

constexpr bool FamiliesTileIds()
{
  u32 next = FIRST_FAMILY_ID;
  for (const Family& f : FAMILIES)
  {
    if (f.first != next)
      return false;
    next += Count(f.layout);
  }
  return next == TMS57002::LAST_OP_ID + 1;
}
static_assert(FamiliesTileIds(), "op families must tile the id range without gaps");

// Index into FAMILIES of (kind, field), or -1 when that field is undefined.
constexpr s32 FindFamily(Kind kind, u32 field)
{
  for (u32 i = 0; i < CountOf(FAMILIES); i++)
  {
    if (FAMILIES[i].kind == kind && FAMILIES[i].field == field)
      return static_cast<s32>(i);
  }
  return -1;
}

constexpr const Family& FamilyOf(u32 id)
{
  u32 i = 0;
  while (i + 1 < CountOf(FAMILIES) && FAMILIES[i + 1].first <= id)
    i++;
  return FAMILIES[i];
}

// Field lookup tables for the decoder, indexed by field value.
template<Kind K, size_t N>
constexpr std::array<s16, N> FieldTable()
{
  std::array<s16, N> table{};
  for (u32 field = 0; field < N; field++)
    table[field] = static_cast<s16>(FindFamily(K, field));
  return table;
}

constexpr auto CAT1_FAMILY = FieldTable<Kind::Cat1, 64>();
constexpr auto PRE_FAMILY = FieldTable<Kind::Pre, 128>();
constexpr auto POST_FAMILY = FieldTable<Kind::Post, 128>();
constexpr auto CAT3_FAMILY = FieldTable<Kind::Cat3, 128>();

// The ST1 change of a mode field (60-111); field 58 changes nothing here.
constexpr u32 ApplyModeField(u32 st1, u32 field)
{
  struct ModeField
  {
    u32 first;
    u32 last;
    u32 mask;
    u32 shift;
  };
  // Pairs clear and set a flag; the longer runs store field - first.
  constexpr ModeField modes[] = {
    {60, 61, TMS57002::ST1_ACC_SATURATE, 3},    {64, 65, TMS57002::ST1_MACC_SATURATE, 5},
    {68, 69, TMS57002::ST1_DATA_BANK, 20},      {72, 75, TMS57002::ST1_COEF_MODE, 18},
    {80, 81, TMS57002::ST1_ACC_SHIFT7, 2},      {84, 85, TMS57002::ST1_DATA_SHIFT7, 1},
    {88, 91, TMS57002::ST1_MACC_PRE_SHIFT, 7},  {96, 99, TMS57002::ST1_MACC_OUT_SHIFT, 11},
    {104, 111, TMS57002::ST1_ROUND_MODE, 15},
  };
  for (const ModeField& m : modes)
  {
    if (field >= m.first && field <= m.last)
      return (st1 & ~m.mask) | ((field - m.first) << m.shift);
  }
  return st1;
}

// Selectors of ST1 at decode time; the addressing selectors are added per word.
constexpr Selectors ModeSelectors(u32 st1)
{
  const u32 round = (st1 & TMS57002::ST1_ROUND_MODE) >> 15;
  return Selectors{false,
                   false,
                   (st1 & TMS57002::ST1_DATA_SHIFT7) != 0,
                   (st1 & TMS57002::ST1_ACC_SHIFT7) != 0,
                   (st1 & TMS57002::ST1_DATA_BANK) != 0,
                   (st1 & TMS57002::ST1_MACC_OUT_SHIFT) >> 11,
                   round < 5 ? round : 0,
                   (st1 & TMS57002::ST1_MACC_SATURATE) != 0,
                   (st1 & TMS57002::ST1_MACC_PRE_SHIFT) >> 7};
}

// A handler runs its op and every op after it in the word: each op passes control
// straight to the next one's handler, and the end op returns its link (the next
// word's first op, or -1). OP_STOP reports an op id out of range.
constexpr s32 OP_STOP = -2;
using OpHandler = s32 (*)(TMS57002& dsp, const TMS57002::DecodedOp& op);
extern const std::array<OpHandler, TMS57002::LAST_OP_ID + 1> OP_HANDLERS;

inline s32 RunOps(TMS57002& dsp, const TMS57002::DecodedOp& op)
{
  if (op.id > TMS57002::LAST_OP_ID) [[unlikely]]
    return OP_STOP;
  return OP_HANDLERS[op.id](dsp, op);
}

} // namespace TMS57002Ids
