#include "gte_test_util.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace GTE;
using GTETest::RegisterValue;

struct TransferCase
{
  const char* what;
  std::vector<RegisterValue> writes;
  std::vector<RegisterValue> reads;
};

const TransferCase TRANSFER_CASES[] = {
  {"LZCS zero counts 32", {{LZCS, 0}}, {{LZCR, 32}}},
  {"LZCS all ones counts 32", {{LZCS, 0xFFFFFFFF}}, {{LZCR, 32}}},
  {"LZCS one", {{LZCS, 1}}, {{LZCR, 31}}},
  {"LZCS sign bit only", {{LZCS, 0x80000000}}, {{LZCR, 1}}},
  {"LZCS largest positive", {{LZCS, 0x7FFFFFFF}}, {{LZCR, 1}}},
  {"LZCS sixteen leading ones", {{LZCS, 0xFFFF0000}}, {{LZCS, 0xFFFF0000}, {LZCR, 16}}},
  {"LZCR and ORGB ignore writes", {{LZCS, 1}, {LZCR, 5}, {ORGB, 0x7FFF}}, {{LZCR, 31}, {ORGB, 0}}},
  {"IRGB expands into IR1-IR3", {{IRGB, 0xFFFF}}, {{IRGB, 0x7FFF}, {IR1, 0xF80}, {IR2, 0xF80}, {IR3, 0xF80}}},
  {"IRGB fields", {{IRGB, 0x7C21}}, {{IR1, 0x080}, {IR2, 0x080}, {IR3, 0xF80}}},
  {"ORGB clamps each IR", {{IR1, 0xFFFF}, {IR2, 0x0FFF}, {IR3, 0x1000}}, {{ORGB, 0x7FE0}, {IRGB, 0x7FE0}}},
  {"SXYP pushes the screen FIFO",
   {{SXY2, 0x11111111}, {SXYP, 0x22222222}, {SXYP, 0x22222222}},
   {{SXY0, 0x11111111}, {SXY1, 0x22222222}, {SXY2, 0x22222222}, {SXYP, 0x22222222}}},
  {"FLAG keeps bits 12-30 and recomputes 31", {{FLAG, 0xFFFFFFFF}}, {{FLAG, 0xFFFFF000}}},
  {"FLAG bit 12 does not set bit 31", {{FLAG, 0x00001000}}, {{FLAG, 0x00001000}}},
  {"FLAG bit 31 alone is dropped", {{FLAG, 0x80000000}}, {{FLAG, 0}}},
  {"FLAG bits 22-19 do not set bit 31", {{FLAG, 0x00780000}}, {{FLAG, 0x00780000}}},
  {"OTZ and SZ0 keep the low half", {{OTZ, 0xABCD8765}, {SZ0, 0x12348000}}, {{OTZ, 0x8765}, {SZ0, 0x8000}}},
  {"IR1 and V0_Z sign-extend", {{IR1, 0x00008000}, {V0_Z, 0x7FFF7FFF}}, {{IR1, 0xFFFF8000}, {V0_Z, 0x7FFF}}},
  {"H reads back sign-extended", {{H, 0x00008000}}, {{H, 0xFFFF8000}}},
  {"matrix fifth words sign-extend", {{RT_4, 0x0001FFFF}, {LLM_4, 0x8000}, {LCM_4, 0x7FFF}},
   {{RT_4, 0xFFFFFFFF}, {LLM_4, 0xFFFF8000}, {LCM_4, 0x7FFF}}},
  {"whole-word registers", {{RGBC, 0x89ABCDEF}, {TRX, 0x80000000}, {DQB, 0xFFFFFFFF}, {RES1, 0x12345678}},
   {{RGBC, 0x89ABCDEF}, {TRX, 0x80000000}, {DQB, 0xFFFFFFFF}, {RES1, 0x12345678}}},
};

TEST(GTERegisters, TransfersFollowEachRegistersRule)
{
  for (const TransferCase& c : TRANSFER_CASES)
  {
    SCOPED_TRACE(c.what);
    GTETest::ClearRegisters();
    for (const auto& [index, value] : c.writes)
      WriteRegister(index, value);
    for (const auto& [index, expected] : c.reads)
      EXPECT_EQ(ReadRegister(index), expected) << REGISTER_NAMES[index];
  }
}

} // namespace
