#include "core/arcade/namco_system10/namco_system10_runtime.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <vector>

using NamcoSystem10::RuntimeState;

namespace {

constexpr u32 BLOCK_WORDS = 0x10000;

// A runtime record holding only a program flash, blank but for the words a case sets.
void MakeFlash(RuntimeState& runtime)
{
  runtime.cartridge_kind = NamcoSystem10::CartridgeKind::MemM;
  runtime.program_flash.assign(NamcoSystem10::PROGRAM_FLASH_SIZE, 0xFF);
}

void Poke(RuntimeState& runtime, u32 word, u16 value)
{
  runtime.program_flash[word * 2] = static_cast<u8>(value);
  runtime.program_flash[word * 2 + 1] = static_cast<u8>(value >> 8);
}

u16 Peek(const RuntimeState& runtime, u32 word)
{
  return static_cast<u16>(runtime.program_flash[word * 2] | (runtime.program_flash[word * 2 + 1] << 8));
}

struct Write
{
  u32 word;
  u16 value;
};

struct Case
{
  const char* name;
  std::vector<Write> preset; // image words before the script
  std::vector<Write> script;
  u16 status;
  bool modified;
  std::vector<Write> after; // image words after the script
};

TEST(NamcoSystem10FlashTest, CommandScripts)
{
  std::vector<Write> buffered = {{0x100, 0xE8}, {0x100, 15}};
  for (u32 k = 0; k < 16; k++)
    buffered.push_back({0x100 + k, static_cast<u16>(0x1000 + k)});
  buffered.push_back({0x100, 0xD0});

  const Case cases[] = {
    {"word program", {}, {{0x20, 0x40}, {0x20, 0x1234}}, 0x0080, true, {{0x20, 0x1234}}},
    {"program raising a bit", {{0x20, 0x0F0F}}, {{0x20, 0x40}, {0x20, 0x00FF}}, 0x0090, false, {{0x20, 0x0F0F}}},
    {"program clearing bits", {{0x20, 0x0F0F}}, {{0x20, 0x10}, {0x20, 0x0F01}}, 0x0080, true, {{0x20, 0x0F01}}},
    {"erase with a bad confirm", {{0x20, 0}}, {{0x20, 0x20}, {0x20, 0xFF}}, 0x00B0, false, {{0x20, 0}}},
    {"status cleared", {}, {{0x20, 0x20}, {0x20, 0xFF}, {0, 0x50}}, 0x0080, false, {}},
    {"erase", {{BLOCK_WORDS + 5, 0}}, {{BLOCK_WORDS, 0x20}, {BLOCK_WORDS + 9, 0xD0}}, 0x0080, true,
     {{BLOCK_WORDS + 5, 0xFFFF}}},
    {"blank erase", {{5, 0}}, {{BLOCK_WORDS, 0x20}, {BLOCK_WORDS, 0xD0}}, 0x0080, false, {{5, 0}}},
    {"unknown command", {}, {{0, 0x33}}, 0x00B0, false, {}},
    {"buffer count 16", {}, {{0x100, 0xE8}, {0x100, 16}}, 0x00B0, false, {}},
    {"buffered program", {}, buffered, 0x0080, true, {{0x100, 0x1000}, {0x10F, 0x100F}, {0x110, 0xFFFF}}},
    {"buffer out of order", {}, {{0x100, 0xE8}, {0x100, 1}, {0x100, 1}, {0x102, 2}}, 0x00B0, false, {{0x100, 0xFFFF}}},
    {"buffer raising a bit", {{0x101, 0}}, {{0x100, 0xE8}, {0x100, 1}, {0x100, 0}, {0x101, 1}, {0x100, 0xD0}}, 0x0090,
     false, {{0x100, 0xFFFF}}},
    {"locked block", {}, {{0, 0x60}, {0, 0x01}, {0, 0x40}, {0, 0}}, 0x0092, false, {{0, 0xFFFF}}},
    {"lock clear", {}, {{0, 0x60}, {0, 0x01}, {0, 0x60}, {0, 0xD0}, {0, 0x40}, {0, 0}}, 0x0080, true, {{0, 0}}},
    {"lock clear under the master lock",
     {},
     {{0, 0x60}, {0, 0x01}, {0, 0x60}, {0, 0xF1}, {0, 0x60}, {0, 0xD0}},
     0x00A2,
     false,
     {}},
    {"configuration", {}, {{0, 0xB8}, {0, 4}}, 0x00B0, false, {}},
  };
  for (const Case& c : cases)
  {
    RuntimeState runtime;
    MakeFlash(runtime);
    for (const Write& w : c.preset)
      Poke(runtime, w.word, w.value);
    for (const Write& w : c.script)
      NamcoSystem10::WriteFlash(runtime, w.word, w.value);
    EXPECT_EQ(NamcoSystem10::ReadFlash(runtime, 0, 0), c.status) << c.name;
    EXPECT_EQ(runtime.flash_dirty, c.modified) << c.name;
    for (const Write& w : c.after)
      EXPECT_EQ(Peek(runtime, w.word), w.value) << c.name << fmt::format(" word {:X}", w.word);
  }
}

TEST(NamcoSystem10FlashTest, IdentifierQueryAndArrayReads)
{
  RuntimeState runtime;
  MakeFlash(runtime);
  Poke(runtime, 0x300005, 0xBEEF);
  EXPECT_EQ(NamcoSystem10::ReadFlash(runtime, 0x300005, 5), 0xBEEFu);
  EXPECT_EQ(NamcoSystem10::ReadFlash(runtime, 0x400000, 0), 0xFFFFu);

  NamcoSystem10::WriteFlash(runtime, 0, 0x60);
  NamcoSystem10::WriteFlash(runtime, BLOCK_WORDS, 0x01);
  NamcoSystem10::WriteFlash(runtime, 0, 0x90);
  // Only the low byte of the window offset selects.
  for (const u32 base : {0u, 0x100u})
  {
    EXPECT_EQ(NamcoSystem10::ReadFlash(runtime, base, base), 0x0089u);
    EXPECT_EQ(NamcoSystem10::ReadFlash(runtime, base + 1, base + 1), 0x0015u);
  }
  EXPECT_EQ(NamcoSystem10::ReadFlash(runtime, BLOCK_WORDS + 2, 2), 1u);
  EXPECT_EQ(NamcoSystem10::ReadFlash(runtime, 2, 2), 0u);
  EXPECT_EQ(NamcoSystem10::ReadFlash(runtime, 3, 3), 0u);

  // The CFI query: "QRY", the primary command set, the device size 2^23 and 64 blocks of 128 KiB.
  NamcoSystem10::WriteFlash(runtime, 0, 0x98);
  const auto query = [&](u32 word) { return NamcoSystem10::ReadFlash(runtime, word, word); };
  EXPECT_EQ(query(0x10), u16{'Q'});
  EXPECT_EQ(query(0x11), u16{'R'});
  EXPECT_EQ(query(0x12), u16{'Y'});
  EXPECT_EQ(query(0x13) | (query(0x14) << 8), 0x0001);
  EXPECT_EQ(query(0x15) | (query(0x16) << 8), 0x0031);
  EXPECT_EQ(query(0x27), 0x17u);
  EXPECT_EQ(query(0x28) | (query(0x29) << 8), 0x0002);
  EXPECT_EQ(query(0x2A) | (query(0x2B) << 8), 5);
  EXPECT_EQ(query(0x2C), 1u);
  EXPECT_EQ((query(0x2D) | (query(0x2E) << 8)) + 1, 64);
  EXPECT_EQ((query(0x2F) | (query(0x30) << 8)) * 256, 0x20000);
  EXPECT_EQ(query(0x31), 0u);
  EXPECT_EQ(query(0x0F), 0u);

  NamcoSystem10::WriteFlash(runtime, 0, 0xE8);
  EXPECT_EQ(query(0), 0x0080u);
  NamcoSystem10::WriteFlash(runtime, 0, 2);
  EXPECT_EQ(query(0), 0x0080u); // the status, while the data words come
  NamcoSystem10::WriteFlash(runtime, 0, 0);  // the first word sets the start
  EXPECT_EQ(query(0), 0x0080u);
  NamcoSystem10::WriteFlash(runtime, 5, 0);  // out of order: a sequence error
  EXPECT_EQ(query(0), 0x00B0u);
  NamcoSystem10::WriteFlash(runtime, 0, 0xFF);
  EXPECT_EQ(query(0), 0xFFFFu);
}

} // namespace
