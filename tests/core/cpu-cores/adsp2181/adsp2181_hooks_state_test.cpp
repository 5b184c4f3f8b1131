// Board hooks, the encodings left unbuilt, and the save-state serializer.

#include "adsp2181_test_util.h"

#include "support/log_recorder.h"

#include <cstring>
#include <string>
#include <vector>

namespace Dsp {
namespace {

using Core = ADSP2181;

// Records every hook call as text; the I/O write hook to port 0x7FF ends the slice.
struct Recorder
{
  Core* core = nullptr;
  std::vector<std::string> calls;
  // Returned by dm_read in place of the internal word, so a register holding 0xD00D shows that its
  // read went through the hook.
  u16 dm_answer = 0xD00D;

  static Recorder& From(void* user) { return *static_cast<Recorder*>(user); }

  // The lambdas capture nothing and reach the Recorder through the raw user pointer, so it must
  // stay at the same address for as long as the core may call them.
  Core::Hooks Hooks()
  {
    Core::Hooks h;
    h.user = this;
    h.sport_tx_written = [](void* u, u32 port) { From(u).calls.push_back("tx" + std::to_string(port)); };
    h.dm_read = [](void* u, u16 a, u16 v) {
      From(u).calls.push_back(fmt::format("dmr {:04X} {:04X}", a, v));
      return From(u).dm_answer;
    };
    h.dm_write = [](void* u, u16 a, u16 v) { From(u).calls.push_back(fmt::format("dmw {:04X} {:04X}", a, v)); };
    h.io_read = [](void* u, u16 p, u16 v) {
      From(u).calls.push_back(fmt::format("ior {:03X} {}", p, v));
      return u16{0x4321};
    };
    h.io_write = [](void* u, u16 p, u16 v) {
      From(u).calls.push_back(fmt::format("iow {:03X} {:04X}", p, v));
      if (p == 0x7FF)
        From(u).core->EndTimeslice();
    };
    h.pm_overlay_read = [](void* u, u16 a) {
      From(u).calls.push_back(fmt::format("pmr {:04X}", a));
      return u32{0};
    };
    h.interrupt_ack = [](void* u, u16 vector) {
      From(u).calls.push_back(fmt::format("ack {:02X}", vector));
      return u32{0};
    };
    return h;
  }
};

TEST_F(CoreTest, HooksSeeOverlayControlRegistersIoAndSport)
{
  Recorder rec;
  rec.core = core.get();
  core->SetHooks(rec.Hooks());
  u16* dm = core->GetDataMemory();
  dm[0x0100] = 0x1111;
  dm[0x2100] = 0x2222;

  // Order matters: the first read of 0x0100 runs before DMOVLAY is set and gets 0x1111, while the
  // same read afterwards gets the hook's 0xD00D. Address 0x2100 stays internal even with the
  // overlay on.
  Run({DmDirectRead(G_DATA, R::AX0, 0x0100),             // internal: no hook
       LoadReg(G_DAG1, DMOVLAY, 1),                        // overlay on
       DmDirectRead(G_DATA, R::AX1, 0x0100),             // hook, default is internal word
       DmDirectWrite(G_DATA, R::AX0, 0x0100),            // hook only
       DmDirectRead(G_DATA, R::AY0, 0x2100),             // internal
       DmDirectWrite(G_DATA, R::AX0, 0x3FE3),            // control register
       DmDirectRead(G_DATA, R::AY1, 0x3FFF), IoRead(R::MX0, 3), IoWrite(R::AX0, 0x001),
       RegMove(G_MISC, TX0, G_DATA, R::AX0), RegMove(G_MISC, 11, G_DATA, R::AX0)});

  EXPECT_EQ(core->GetDataReg(R::AX0), 0x1111);
  EXPECT_EQ(core->GetDataReg(R::AX1), 0xD00D);
  EXPECT_EQ(core->GetDataReg(R::AY0), 0x2222);
  EXPECT_EQ(core->GetDataReg(R::AY1), 0xD00D);
  EXPECT_EQ(core->GetDataReg(R::MX0), 0x4321);
  EXPECT_EQ(core->GetDMOVLAY(), 1);
  EXPECT_EQ(dm[0x0100], 0x1111); // the overlay write went to the board
  // The two internal reads leave no entry. A dmr entry shows the internal word offered to the
  // hook, so 0x0100 is listed with 1111 although AX1 received 0xD00D.
  const std::vector<std::string> expected = {"dmr 0100 1111", "dmw 0100 1111", "dmw 3FE3 1111", "dmr 3FFF 0000",
                                             "ior 003 0",     "iow 001 1111",  "tx0",           "tx1"};
  EXPECT_EQ(rec.calls, expected);

  // A hook that ends the slice stops Execute after the current instruction.
  rec.calls.clear();
  Load({IoWrite(R::AX0, 0x7FF), Nop(), Nop()}, 0x40);
  core->SetPC(0x40);
  EXPECT_EQ(core->Execute(3), 1u);
  EXPECT_EQ(core->GetPC(), 0x41);

  // The PM overlay and the interrupt acknowledge are asked too.
  rec.calls.clear();
  // Register 14 of the DAG1 group selects the PM overlay, so the read at 0x2000 is answered by the
  // hook.
  Load({LoadReg(G_DAG1, 14, 1), LoadReg(G_DAG2, IReg(4), 0x2000), PmRead(R::AY0, 4, 4)}, 0x40);
  core->SetPC(0x40);
  core->Execute(3);
  core->WriteReg(G_MISC, IMASK, Core::INT_BDMA);
  core->SetBDMALine(true);
  core->CheckInterrupts();
  core->Execute(1);
  const std::vector<std::string> expected_more = {"pmr 2000", "ack 1C"};
  EXPECT_EQ(rec.calls, expected_more);
}

// All the words run on one core, and the Reset between them does not bring the message back, so
// the log holds one entry. It names the first word of the table, which makes the table's order
// part of the test.
TEST_F(CoreTest, UnbuiltEncodingsLogOnceAndRunAsNop)
{
  // The encodings this core leaves out: the 0x08 opcode group, nonzero words in the
  // NOP group, and the conditional constant forms with BO = 10 or a MAC function.
  constexpr u32 unbuilt[] = {0x080000, 0x08FFFF, 0x000001, 0x00F000, 0x0070F0 | 0x070000,
                             AluConst(ALU_ADD, 0, 3, false) ^ 0x30, AluConst(MAC_SS, 0, 3, false)};
  const LOGLEVEL saved = Log::GetLogLevel();
  Log::SetLogLevel(LOGLEVEL::Dev);
  {
    TestSupport::LogRecorder log;
    for (u32 op : unbuilt)
    {
      core->Reset();
      // The word under test sits at address 2. AR keeps 7 only if that word computes no result,
      // and PC 4 with AY0 = 1 shows that the load after it still ran.
      Run({LoadData(R::AX0, 5), LoadData(R::AR, 7), op, LoadData(R::AY0, 1)});
      EXPECT_EQ(core->GetPC(), 4) << std::hex << op;
      EXPECT_EQ(core->GetDataReg(R::AR), 7) << std::hex << op;
      EXPECT_EQ(core->GetDataReg(R::AY0), 1) << std::hex << op;
    }
    ASSERT_EQ(log.Entries().size(), 1u);
    EXPECT_EQ(log.Entries()[0].channel, "ADSP2181");
    EXPECT_EQ(log.Entries()[0].message, "ADSP-2181 encoding 0x080000 at 0x0002 is not built; it runs as NOP.");
  }
  Log::SetLogLevel(saved);
}

// A state blob kept as the chunks the core hands over.
struct Blob
{
  std::vector<std::vector<u8>> chunks;
  // Load advances this and nothing rewinds it, so a Blob can be loaded in full only once; a copy
  // made before loading starts at 0 again.
  size_t next = 0;
  size_t fail_at = SIZE_MAX;

  static bool Save(void* user, void* data, u32 size)
  {
    auto& blob = *static_cast<Blob*>(user);
    const u8* bytes = static_cast<const u8*>(data);
    blob.chunks.emplace_back(bytes, bytes + size);
    return true;
  }

  // Chunks must be asked for in the order and sizes they were saved in. A size mismatch fails
  // before the copy, so memcpy never reads past a chunk.
  static bool Load(void* user, void* data, u32 size)
  {
    auto& blob = *static_cast<Blob*>(user);
    if (blob.next == blob.fail_at || blob.next >= blob.chunks.size() || blob.chunks[blob.next].size() != size)
      return false;
    std::memcpy(data, blob.chunks[blob.next++].data(), size);
    return true;
  }
};

// Two nested loops doing MACs and DM writes through a circular buffer.
void LoadLoopProgram(Core& core)
{
  // The inner loop is words 0x09 to 0x0B, run 9 times; the outer is 0x07 to 0x0C, run 7 times. One
  // outer pass is 2 + 27 + 1 = 30 instructions. The Nop at 0x0C keeps the two loops from ending on
  // the same word.
  constexpr u32 program[] = {
    LoadReg(G_DAG1, LReg(0), 6), LoadReg(G_DAG1, IReg(0), 0x200), LoadReg(G_DAG1, MReg(0), 1),
    LoadData(R::MX0, 0x1234), LoadData(R::MY0, 0x0F00), LoadReg(G_MISC, CNTR, 7), Do(0x0C, CE),
    LoadReg(G_MISC, CNTR, 9), Do(0x0B, CE), AluMacDm(MAC_ADD_SS, 0, 0, true, R::MR1, 0, 0),
    AluMac(ALU_ADD, 2, 0), AluMacMove(ALU_ADD, 0, 0, R::MX0, R::AR), Nop(), Idle()};
  for (u32 n = 0; n < std::size(program); n++)
    core.WriteProgramMemory(static_cast<u16>(n), program[n]);
}

// The stacks have no field of their own here; a badly restored one shows when it changes what the
// program does next.
struct Snapshot
{
  std::vector<u16> regs;
  std::vector<u16> dm;
  u64 cycles;
  u16 pc;
  bool operator==(const Snapshot&) const = default;
};

Snapshot Take(Core& core)
{
  Snapshot s;
  for (u32 group = 0; group < 4; group++)
  {
    for (u32 n = 0; n < 16; n++)
      s.regs.push_back(core.ReadReg(group, n));
  }
  // The six words of the circular buffer and the two after it, where a missed wrap would write.
  s.dm.assign(core.GetDataMemory() + 0x200, core.GetDataMemory() + 0x208);
  s.cycles = core.GetCycleCounter();
  s.pc = core.GetPC();
  return s;
}

TEST_F(CoreTest, SaveStateMidLoopContinuesIdentically)
{
  LoadLoopProgram(*core);
  // Setup takes 7 instructions and the first outer pass 30; the last three load CNTR, start the
  // inner loop and run its first MAC.
  core->Execute(40); // inside both loops
  ASSERT_FALSE(core->IsIdle());
  Blob blob;
  ASSERT_TRUE(core->DoState(false, &Blob::Save, &blob));

  core->Execute(100000);
  ASSERT_TRUE(core->IsIdle());
  const Snapshot expected = Take(*core);

  // This core is given no program, so the code it runs has to come from the blob too.
  std::unique_ptr<Core> other = Core::Create();
  ASSERT_TRUE(other->DoState(true, &Blob::Load, &blob));
  other->Execute(100000);
  EXPECT_EQ(Take(*other), expected);
}

TEST_F(CoreTest, DamagedStateIsRefused)
{
  LoadLoopProgram(*core);
  core->Execute(40);
  Blob good;
  ASSERT_TRUE(core->DoState(false, &Blob::Save, &good));

  // Chunk indexes follow the order the core writes its fields in.
  constexpr size_t HEADER = 0, I_REGS = 5, PC = 9, PC_SP = 27, LOOP_SP = 29, LOOP_TERM = 31, COUNT_SP = 32,
                   STATUS_SP = 34;
  struct Case
  {
    const char* name;
    size_t chunk;
    // Byte 1 is the high byte of a little-endian u16: 0x40 there turns the saved PC 0x000A into
    // 0x400A, past the last address 0x3FFF.
    size_t byte;
    u8 value;
    // SIZE_MAX selects the byte change; another value leaves the chunks intact and makes Load fail
    // at that index. With 20, the core has already taken 20 good chunks, and none of them may show
    // in its state after the refusal.
    size_t fail_at;
  };
  constexpr Case cases[] = {
    {"newer version", HEADER, 4, 2, SIZE_MAX},
    {"other magic", HEADER, 0, 0, SIZE_MAX},
    {"PC stack deeper than 16", PC_SP, 0, 17, SIZE_MAX},
    {"loop stack deeper than 4", LOOP_SP, 0, 5, SIZE_MAX},
    {"count stack deeper than 4", COUNT_SP, 0, 5, SIZE_MAX},
    {"status stack deeper than 4", STATUS_SP, 0, 5, SIZE_MAX},
    {"PC beyond program memory", PC, 1, 0x40, SIZE_MAX},
    {"I register beyond data memory", I_REGS, 1, 0x40, SIZE_MAX},
    {"loop term beyond 4 bits", LOOP_TERM, 0, 16, SIZE_MAX},
    {"truncated", 0, 0, 0, 20},
  };
  const Snapshot before = Take(*core);
  for (const Case& c : cases)
  {
    Blob bad = good;
    ASSERT_LT(c.chunk, bad.chunks.size());
    if (c.fail_at == SIZE_MAX)
      bad.chunks[c.chunk][c.byte] = c.value;
    bad.fail_at = c.fail_at;
    EXPECT_FALSE(core->DoState(true, &Blob::Load, &bad)) << c.name;
    EXPECT_EQ(Take(*core), before) << c.name;
  }
  EXPECT_EQ(good.chunks.size(), 37u); // header and fields: the table above indexes into these
}

} // namespace
} // namespace Dsp
