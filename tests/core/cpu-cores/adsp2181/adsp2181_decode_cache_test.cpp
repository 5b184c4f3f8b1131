// The decode cache against the word-by-word decoder: two cores given the same program and
// the same outside events must end every slice in the same saved state, having made the
// same hook calls at the same cycles.

#include "adsp2181_test_util.h"

#include <array>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <random>
#include <span>
#include <vector>

namespace Dsp {
namespace {

using Core = ADSP2181;

// Hook calls as (kind, address, value, cycle); reads answer from their address.
struct Trace
{
  Core* core = nullptr;
  std::vector<std::array<u64, 4>> calls;

  static Trace& From(void* user) { return *static_cast<Trace*>(user); }
  void Add(u64 kind, u64 address, u64 value) { calls.push_back({kind, address, value, core->GetCycleCounter()}); }

  Core::Hooks Hooks()
  {
    Core::Hooks h;
    h.user = this;
    h.sport_tx_written = [](void* u, u32 port) { From(u).Add(0, port, 0); };
    h.dm_read = [](void* u, u16 a, u16 v) {
      From(u).Add(1, a, v);
      return static_cast<u16>(v ^ a ^ 0x5A5A);
    };
    h.dm_write = [](void* u, u16 a, u16 v) { From(u).Add(2, a, v); };
    h.io_read = [](void* u, u16 p, u16 v) {
      From(u).Add(3, p, v);
      return static_cast<u16>(p * 3);
    };
    h.io_write = [](void* u, u16 p, u16 v) { From(u).Add(4, p, v); };
    h.pm_overlay_read = [](void* u, u16 a) {
      From(u).Add(5, a, 0);
      return (a * 0x9E3779u) & 0xFFFFFF;
    };
    h.interrupt_ack = [](void* u, u16 vector) {
      From(u).Add(6, vector, 0);
      return u32{0};
    };
    return h;
  }
};

std::vector<u8> Saved(Core& core)
{
  std::vector<u8> bytes;
  const auto append = [](void* user, void* data, u32 size) {
    const u8* p = static_cast<const u8*>(data);
    static_cast<std::vector<u8>*>(user)->insert(static_cast<std::vector<u8>*>(user)->end(), p, p + size);
    return true;
  };
  EXPECT_TRUE(core.DoState(false, append, &bytes));
  return bytes;
}

bool Restore(Core& core, const std::vector<u8>& bytes)
{
  struct Reader
  {
    const std::vector<u8>& bytes;
    size_t at = 0;
  } reader{bytes};
  const auto take = [](void* user, void* data, u32 size) {
    Reader& r = *static_cast<Reader*>(user);
    if (r.at + size > r.bytes.size())
      return false;
    std::memcpy(data, r.bytes.data() + r.at, size);
    r.at += size;
    return true;
  };
  return core.DoState(true, take, &reader);
}

// Main programs start here; the interrupt vectors below stay free.
constexpr u16 MAIN = 0x40;

void Append(std::vector<u32>& code, std::initializer_list<u32> words)
{
  for (u32 w : words)
    code.push_back(w);
}

class DecodeCacheTest : public ::testing::Test
{
protected:
  static constexpr size_t CACHED = 0, PLAIN = 1;

  void SetUp() override
  {
    for (size_t n = 0; n < 2; n++)
    {
      cores[n] = Core::Create();
      ASSERT_TRUE(cores[n]);
      traces[n] = {cores[n].get(), {}};
      cores[n]->SetHooks(traces[n].Hooks());
    }
  }

  template<typename F>
  void Both(F&& f)
  {
    f(*cores[CACHED]);
    f(*cores[PLAIN]);
  }

  void Load(std::span<const u32> words, u16 at)
  {
    Both([&](Core& c) {
      for (size_t n = 0; n < words.size(); n++)
        c.WriteProgramMemory(static_cast<u16>(at + n), words[n]);
    });
  }

  // Data patterns in DM and in PM from 0x100 up, where the test programs keep their tables.
  void FillMemories(u32 seed)
  {
    Both([&](Core& c) {
      for (u32 n = 0; n < Core::DM_WORDS; n++)
        c.GetDataMemory()[n] = static_cast<u16>((n + seed) * 0x9E37u ^ (n >> 3));
      for (u32 n = 0x100; n < Core::PM_WORDS; n++)
        c.WriteProgramMemory(static_cast<u16>(n), ((n ^ seed) * 0x2F1B3u) & 0xFFFFFF);
    });
  }

  // Runs both cores for the budget and checks they agree; false once they part.
  bool Step(s32 budget, bool whole_state = true)
  {
    const u32 ran = cores[CACHED]->Execute(budget);
    const u32 plain_ran = cores[PLAIN]->ExecuteUncached(budget);
    bool same = ran == plain_ran && traces[CACHED].calls == traces[PLAIN].calls;
    for (u32 group = 0; group < 4 && same; group++)
    {
      for (u32 n = 0; n < 16; n++)
        same = same && cores[CACHED]->ReadReg(group, n) == cores[PLAIN]->ReadReg(group, n);
    }
    same = same && cores[CACHED]->GetPC() == cores[PLAIN]->GetPC();
    if (same && whole_state)
      same = Saved(*cores[CACHED]) == Saved(*cores[PLAIN]);
    EXPECT_TRUE(same) << "cached path ran " << ran << " to PC 0x" << std::hex << cores[CACHED]->GetPC()
                      << ", plain path " << std::dec << plain_ran << " to PC 0x" << std::hex
                      << cores[PLAIN]->GetPC();
    return same;
  }

  std::unique_ptr<Core> cores[2];
  Trace traces[2];
};

// One DAG pointer: I, M, L, and the base when it is not I's own (the buffer lies elsewhere).
struct Pointer
{
  u16 i;
  s16 m;
  u16 l;
  s32 base = -1;
};

TEST_F(DecodeCacheTest, SingleWordMacLoopsMatchThePlainPath)
{
  // Register fields of the MAC word: X, Y, DM target, PM target.
  struct Case
  {
    const char* name;
    u32 amf;
    u32 xop, yop, dd, pd;
    Pointer dm, pm;
    u16 cntr;
    s32 slice;
    u16 mstat = 0;
    u16 dmovlay = 0, pmovlay = 0;
    bool irq = false;
    bool two_words = false; // an ALU word ahead of the MAC in the loop
    u32 term = CE;
  };
  const Case cases[] = {
    {"signed add, both circular", MAC_ADD_SS, 0, 0, 2, 2, {0x105, 1, 5}, {0x1203, 1, 3}, 40, 1000},
    {"unsigned set, steps down", 7, 1, 1, 3, 3, {0x107, -2, 7}, {0x1202, -1, 4}, 30, 1000},
    {"subtract, step as long as the buffer", MAC_SUB_SS, 0, 0, 2, 2, {0x100, 5, 5}, {0x1200, -3, 3}, 12, 1000},
    {"mixed signs add", 9, 1, 2, 3, 3, {0x10A, 3, 11}, {0x1200, 2, 9}, 25, 7},
    {"mixed signs subtract", 14, 0, 1, 2, 3, {0x100, 1, 16}, {0x1200, 1, 16}, 50, 1000},
    {"step beyond the length, up to the control registers", MAC_ADD_SS, 0, 0, 2, 2, {0x3FC8, 7, 5}, {0x1200, 1, 3}, 20,
     1000},
    {"straight walks, slices of 3", MAC_ADD_SS, 0, 0, 2, 2, {0x100, 1, 0}, {0x1000, 2, 0}, 40, 3},
    {"straight walk ends at 0", MAC_ADD_SS, 0, 0, 2, 2, {0x10, -1, 0}, {0x1000, 1, 0}, 17, 1000},
    {"straight walk wraps below 0", MAC_ADD_SS, 0, 0, 2, 2, {0x10, -1, 0}, {0x1000, 1, 0}, 20, 1000},
    {"pointer above its buffer, among the control registers", MAC_ADD_SS, 0, 0, 2, 2, {0x3FE4, 1, 5, 0x3FD0},
     {0x1200, 1, 3}, 20, 1000},
    {"PM straight walk wraps below 0", MAC_ADD_SS, 0, 0, 2, 2, {0x100, 1, 0}, {0x3, -1, 0}, 20, 1000},
    {"DM walks into the control registers", MAC_ADD_SS, 0, 0, 2, 2, {0x3FD8, 1, 0}, {0x1000, 1, 0}, 20, 1000},
    {"DM overlay under the walk", MAC_ADD_SS, 0, 0, 2, 2, {0x100, 1, 8}, {0x1000, 1, 4}, 20, 1000, 0, 1},
    {"DM overlay away from the walk", MAC_ADD_SS, 0, 0, 2, 2, {0x2100, 1, 8}, {0x1000, 1, 4}, 20, 1000, 0, 1},
    {"PM overlay under the walk", MAC_ADD_SS, 0, 0, 2, 2, {0x100, 1, 8}, {0x2000, 1, 4}, 20, 1000, 0, 0, 1},
    {"PM overlay away from the walk", MAC_ADD_SS, 0, 0, 2, 2, {0x100, 1, 8}, {0x1000, 1, 4}, 20, 1000, 0, 0, 1},
    {"bit-reversed DAG1", MAC_ADD_SS, 0, 0, 2, 2, {0x100, 1, 0}, {0x1000, 1, 0}, 20, 1000, Core::MSTAT_BIT_REV},
    {"integer mode", MAC_ADD_SS, 0, 0, 2, 2, {0x100, 1, 8}, {0x1000, 1, 4}, 20, 1000, Core::MSTAT_M_MODE},
    {"other register set", MAC_ADD_SS, 0, 0, 2, 2, {0x100, 1, 8}, {0x1000, 1, 4}, 20, 1000, Core::MSTAT_SEC_REG},
    {"X is AR, Y is zero", MAC_ADD_SS, 2, 3, 2, 2, {0x100, 1, 8}, {0x1000, 1, 4}, 20, 1000},
    {"operands are what the loads do not touch", MAC_SUB_SS, 6, 2, 0, 0, {0x100, 1, 8}, {0x1000, 1, 4}, 20, 1000},
    {"X is MR1", MAC_ADD_SS, 4, 0, 2, 2, {0x100, 1, 8}, {0x1000, 1, 4}, 20, 1000},
    {"rounded", MAC_ADD_RND, 0, 0, 2, 2, {0x100, 1, 8}, {0x1000, 1, 4}, 20, 1000},
    {"counter 0 runs 16,384 times", MAC_ADD_SS, 0, 0, 2, 2, {0x100, 1, 64}, {0x1000, -1, 32}, 0, 5000},
    {"counter 1 runs once", MAC_ADD_SS, 0, 0, 2, 2, {0x100, 1, 8}, {0x1000, 1, 4}, 1, 1000},
    {"interrupt inside the loop", MAC_ADD_SS, 0, 0, 2, 2, {0x100, 1, 8}, {0x1000, 1, 4}, 60, 9, 0, 0, 0, true},
    {"MAC ends a two-word loop", MAC_ADD_SS, 0, 0, 2, 2, {0x100, 1, 8}, {0x1000, 1, 4}, 20, 1000, 0, 0, 0, false, true},
    {"loop ends on NE", MAC_ADD_SS, 0, 0, 2, 2, {0x100, 1, 8}, {0x1000, 1, 4}, 20, 1000, 0, 0, 0, false, false, NE},
  };

  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    SetUp();
    FillMemories(c.cntr);
    // The IRQ2 handler changes an operand and returns into the loop.
    const u32 vector[] = {LoadData(R::MX0, 0x0101), Rti()};
    Load(vector, 0x04);
    std::vector<u32> program = {LoadReg(G_MISC, CNTR, c.cntr), Do(MAIN + (c.two_words ? 3 : 2), c.term)};
    if (c.two_words)
      program.push_back(AluMac(ALU_ADD, 0, 0));
    Append(program, {DualRead(c.amf, c.xop, c.yop, c.dd, 0, 0, c.pd, 4, 4), AluMac(ALU_ADD, 0, 0), Idle()});
    Load(program, MAIN);
    Both([&](Core& core) {
      for (const auto& [n, p] : {std::pair{0u, c.dm}, std::pair{4u, c.pm}})
      {
        core.SetI(n, p.i);
        core.SetM(n, p.m);
        core.SetL(n, p.l);
        core.SetBase(n, p.base >= 0 ? static_cast<u16>(p.base) : (p.i & core.GetBaseMask(n)));
      }
      core.WriteReg(3, MSTAT, c.mstat);
      core.SetDMOVLAY(c.dmovlay);
      core.WriteReg(1, 14, c.pmovlay);
      core.WriteReg(3, IMASK, Core::INT_IRQ2);
      core.SetDataReg(R::MR1, 0x4000);
      core.SetDataReg(R::MX1, 0x8001);
      core.SetDataReg(R::AR, 0x7FFF);
      core.SetDataReg(R::SR0, 0x1234);
      core.SetPC(MAIN);
    });

    bool same = true;
    for (u32 n = 0; n < 100 && same && !cores[CACHED]->IsIdle(); n++)
    {
      same = Step(c.slice);
      if (c.irq && n < 2)
        Both([&](Core& core) {
          core.SetIRQ2Line(n == 0);
          core.CheckInterrupts();
        });
    }
    EXPECT_TRUE(cores[CACHED]->IsIdle());
  }
}

TEST_F(DecodeCacheTest, RewrittenWordsRunAsWritten)
{
  // A one-word loop whose word rewrites itself: the first pass stores AY1 = 0x2222 over it
  // (top 16 bits from SI, low byte from PX) and the second pass runs that.
  const u32 program[] = {LoadReg(G_DAG2, IReg(4), MAIN + 6), LoadReg(G_DAG2, MReg(4), 0),
                         LoadData(R::SI, 0x4222),              LoadReg(G_MISC, PX, 0x25),
                         LoadReg(G_MISC, CNTR, 2),             Do(MAIN + 6, CE),
                         PmWrite(R::SI, 4, 4),                 Jump(MAIN + 7)};
  Load(program, MAIN);
  Both([](Core& c) { c.SetPC(MAIN); });
  ASSERT_TRUE(Step(100));
  EXPECT_EQ(cores[CACHED]->GetProgramMemory()[MAIN + 6], LoadData(R::AY1, 0x2222));
  EXPECT_EQ(cores[CACHED]->GetDataReg(R::AY1), 0x2222);

  // A word written from outside between slices (as a board's DMA does) replaces the one run.
  const u32 replaced[] = {LoadData(R::AY1, 0x3333)};
  Load(replaced, MAIN + 6);
  Both([](Core& c) { c.SetPC(MAIN + 6); });
  ASSERT_TRUE(Step(100));
  EXPECT_EQ(cores[CACHED]->GetDataReg(R::AY1), 0x3333);
}

TEST_F(DecodeCacheTest, LoadedStateRunsItsOwnProgram)
{
  // Another core runs a different program at the same addresses and saves inside its loop.
  std::unique_ptr<Core> other = Core::Create();
  Trace other_trace{other.get(), {}};
  other->SetHooks(other_trace.Hooks());
  const u32 theirs[] = {LoadReg(G_DAG1, LReg(0), 6),          LoadReg(G_DAG1, IReg(0), 0x200),
                        LoadReg(G_DAG1, MReg(0), 1),          LoadReg(G_DAG2, IReg(4), 0x1000),
                        LoadReg(G_DAG2, MReg(4), 1),          LoadReg(G_MISC, CNTR, 9),
                        Do(MAIN + 8, CE),                     DualRead(MAC_ADD_SS, 0, 0, 2, 0, 0, 2, 4, 4),
                        DmWrite(R::MR1, 0, 0),                Idle()};
  for (size_t n = 0; n < std::size(theirs); n++)
    other->WriteProgramMemory(static_cast<u16>(MAIN + n), theirs[n]);
  other->SetPC(MAIN);
  other->Execute(11);
  const std::vector<u8> state = Saved(*other);

  // Ours runs first, so that its words are in the cache when the state replaces them.
  const u32 ours[] = {LoadData(R::AX0, 0x1111), Nop(), Nop(), Nop(), Nop(), Nop(), Nop(), Nop(), Nop(), Jump(MAIN)};
  Load(ours, MAIN);
  Both([](Core& c) { c.SetPC(MAIN); });
  ASSERT_TRUE(Step(50));

  Both([&](Core& c) { ASSERT_TRUE(Restore(c, state)); });
  ASSERT_TRUE(Step(100));
  EXPECT_TRUE(cores[CACHED]->IsIdle());
  other->ExecuteUncached(100);
  EXPECT_EQ(Saved(*cores[CACHED]), Saved(*other));
}

// Words of every form the cache has a handler for, and of the rest, with random fields: the
// groups below with all their fields random (dual reads twice as often), jumps and calls and
// DO loops within the program, and now and then a counter load and a one-word DO loop round
// a dual-read MAC.
std::vector<u32> RandomProgram(std::mt19937& rng, u32 words)
{
  struct Group
  {
    u32 base;
    u32 fields;
  };
  constexpr Group groups[] = {
    {0xC00000, 0x3FFFFF}, {0xC00000, 0x3FFFFF}, // ALU/MAC with DM and PM reads
    {0x600000, 0x1FFFFF},                       // ALU/MAC with a DM transfer
    {0x500000, 0x0FFFFF},                       // ALU/MAC with a PM transfer: rewrites code too
    {0x400000, 0x0FFFFF},                       // data register immediate
    {0x300000, 0x0FFFFF},                       // any register immediate
    {0x280000, 0x07FFFF},                       // ALU/MAC with a register move
    {0x200000, 0x07FFFF},                       // conditional ALU/MAC, constant forms included
    {0x800000, 0x3FFFFF},                       // register to or from a DM address
    {0x000000, 0x1FFFFF},                       // the other forms, unbuilt ones included
  };
  constexpr u32 KINDS = std::size(groups) + 3;
  std::vector<u32> code;
  while (code.size() < words)
  {
    const u32 r = rng();
    const u32 target = MAIN + rng() % words;
    const u32 kind = rng() % KINDS;
    if (kind < std::size(groups))
      code.push_back(groups[kind].base | (r & groups[kind].fields));
    else if (kind == std::size(groups))
      code.push_back(0x180000 | (r & 0x40000) | (target << 4) | ((r >> 20) & 15));
    else if (kind == std::size(groups) + 1)
      code.push_back(Do(target, (r >> 20) & 15));
    else
      Append(code, {LoadReg(G_MISC, CNTR, r % 40), Do(static_cast<u32>(MAIN + code.size() + 2), CE),
                    DualRead(4 + (r >> 8) % 12, (r >> 12) % 8, (r >> 15) % 4, (r >> 17) % 4, (r >> 19) % 4,
                             (r >> 21) % 4, (r >> 23) % 4, (r >> 25) % 4, (r >> 27) % 4)});
  }
  code.resize(words);
  return code;
}

TEST_F(DecodeCacheTest, RandomProgramsMatchThePlainPath)
{
  std::mt19937 rng(2181);
  for (u32 program = 0; program < 200; program++)
  {
    SCOPED_TRACE(program);
    SetUp();
    FillMemories(program);
    std::vector<u32> vectors;
    for (u32 n = 0; n < 0x10; n++)
      Append(vectors, {LoadData(R::AX1, static_cast<u16>(n)), Rti(), Nop(), Nop()});
    Load(vectors, 0);
    Load(RandomProgram(rng, 48), MAIN);
    const u32 seed = rng();
    Both([&](Core& c) {
      std::mt19937 setup(seed);
      for (u32 n = 0; n < 8; n++)
      {
        // Pointers near the program, the tables, the overlay edge or the control registers.
        constexpr u16 near[] = {MAIN, 0x0100, 0x1FF8, 0x2000, 0x3FD8, 0x3FF0};
        const u16 length = (setup() % 3 == 0) ? 0 : static_cast<u16>(setup() % 16 + 1);
        c.SetI(n, static_cast<u16>(near[setup() % std::size(near)] + setup() % 16));
        c.SetM(n, static_cast<s16>(setup() % 9) - 4);
        c.SetL(n, length);
        c.SetBase(n, c.GetI(n) & c.GetBaseMask(n));
      }
      c.SetDMOVLAY(setup() % 4 == 0);
      c.WriteReg(1, 14, setup() % 4 == 0);
      c.WriteReg(3, IMASK, setup() & 0x3FF);
      c.WriteReg(3, MSTAT, setup() & 0x7F);
      c.SetPC(MAIN);
    });

    bool same = true;
    for (u32 slice = 0; slice < 24 && same; slice++)
    {
      same = Step(static_cast<s32>(rng() % 200 + 1), slice == 23);
      const bool line = rng() % 3 == 0;
      Both([&](Core& c) {
        c.SetIRQ2Line(line);
        c.CheckInterrupts();
      });
    }
  }
}

} // namespace
} // namespace Dsp
