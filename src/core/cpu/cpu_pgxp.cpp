/*
 * Follows guest arithmetic with fractional precision: beside a 32-bit word it keeps a record of
 * two floats, x for the low half and y for the high half, a depth z, the integer the record
 * belongs to, and validity flags. PushProjectedVertex feeds in projected vertices, the Track
 * functions carry records between CPU registers, coprocessor registers and memory, and
 * GetPreciseVertex looks them up again by address. Validate ties the two worlds together: a record
 * whose integer no longer matches loses its flags. Register records live in g_state and memory
 * records in a mapped table that Initialize has to create first; without it the lookups return
 * null and memory tracking drops out.
 */
#include "core/cpu/cpu_pgxp.h"
#include "core/bus.h"
#include "core/cpu/cpu_core.h"
#include "core/cpu/gte.h"
#include "core/imgui_manager.h"
#include "core/settings.h"

#include "common/log.h"

#include <cmath>
#include <cstring>
#include <sys/mman.h>

LOG_CHANNEL(CPU::PGXP);

namespace CPU::PGXP {

namespace {

// Three-entry queue of projected vertices, oldest first. PushProjectedVertex and a write to data
// register 15 both shift it by one.
constexpr u32 GTE_SXY0 = 12;
constexpr u32 GTE_SXY1 = 13;
constexpr u32 GTE_SXY2 = 14;

// One record per 32-bit word of RAM, plus 256 for the scratchpad starting at
// SCRATCHPAD_FIRST_RECORD. Null until Initialize succeeds and again after Shutdown.
PreciseValue* s_memory = nullptr;
// A 2048 by 2048 grid indexed by screen position, both coordinates running from -1024 to 1023.
// Position (0, 0) is at 1024 * 2048 + 1024 = 2098176. Null when the cache has not been enabled or
// could not be allocated.
PreciseValue* s_vertex_cache = nullptr;
bool s_fail_allocations = false;

// Anonymous mappings are zero-filled and only take memory for the pages that are touched.
PreciseValue* AllocateRecords(u32 count)
{
  if (s_fail_allocations)
    return nullptr;
  void* ptr = mmap(nullptr, count * sizeof(PreciseValue), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return (ptr == MAP_FAILED) ? nullptr : static_cast<PreciseValue*>(ptr);
}

// Takes the pointer by reference so that it ends up null: a second call does nothing and a later
// Initialize allocates afresh.
void FreeRecords(PreciseValue*& records, u32 count)
{
  if (!records)
    return;
  munmap(records, count * sizeof(PreciseValue));
  records = nullptr;
}

// Hands the pages back to the kernel, which gives zero pages on the next touch.
void ClearRecords(PreciseValue* records, u32 count)
{
  if (!records)
    return;
  if (madvise(records, count * sizeof(PreciseValue), MADV_DONTNEED) != 0)
    std::memset(records, 0, count * sizeof(PreciseValue));
}

void ClearRegisterRecords()
{
  std::memset(g_state.pgxp_regs, 0, sizeof(g_state.pgxp_regs));
  std::memset(g_state.pgxp_cop0_regs, 0, sizeof(g_state.pgxp_cop0_regs));
  std::memset(g_state.pgxp_gte_regs, 0, sizeof(g_state.pgxp_gte_regs));
}

// The low 11 bits of the integer part, sign-extended from bit 10; a value with no integer
// part (NaN, infinity, out of range) counts as 0.
float S11(float c)
{
  // Example: 1030.5 has the integer part 1030, which wraps to -1018, and the fraction is added
  // back to give -1017.5. For a negative input the fraction is negative as well, so -1030.5
  // becomes 1017.5.
  const float t = std::trunc(c);
  s32 i = 0;
  // The range is tested before the cast because converting an out-of-range float to an integer is
  // undefined in C++.
  if (std::isfinite(t) && t >= -2147483648.0f && t < 2147483648.0f)
    i = static_cast<s32>(t);
  const s32 wrapped = static_cast<s32>(static_cast<u32>(i) << 21) >> 21;
  const float frac = std::isfinite(t) ? (c - t) : 0.0f;
  return static_cast<float>(wrapped) + frac;
}

float Place(float c, s32 offset)
{
  return static_cast<float>(offset) + S11(c);
}

bool WithinTolerance(float out_x, float out_y, s32 x, s32 y)
{
  // A negative tolerance switches the check off. x and y are compared with outputs that already
  // contain the drawing offset, so they must contain it too. A NaN output fails both comparisons
  // and is rejected.
  const float tol = g_settings.gpu_pgxp_tolerance;
  if (tol < 0.0f)
    return true;
  return std::fabs(out_x - static_cast<float>(x)) <= tol && std::fabs(out_y - static_cast<float>(y)) <= tol;
}

void WriteOutputs(const PreciseValue& r, s32 offset_x, s32 offset_y, float* out_x, float* out_y, float* out_w)
{
  *out_x = Place(r.x, offset_x);
  *out_y = Place(r.y, offset_y);
  *out_w = r.z / 65535.0f;
}

} // namespace

void SetAllocationFailureForTest(bool fail)
{
  s_fail_allocations = fail;
}

void Initialize()
{
  ClearRegisterRecords();

  // An existing table is kept with its contents when Initialize runs again; the register records
  // and the vertex cache are cleared on a successful call.
  if (!s_memory)
  {
    s_memory = AllocateRecords(MEMORY_RECORDS);
    if (!s_memory)
    {
      // Ending the process here would lose unsaved progress and board memories: run without PGXP.
      ERROR_LOG("Failed to allocate PGXP memory, disabling PGXP.");
      ImGuiManager::ShowKeyedOSDMessage("PGXPMemory", "Failed to allocate PGXP memory, PGXP is disabled.", 10.0f);
      g_settings.gpu_pgxp_enable = false;
      // A vertex cache left from an earlier Initialize is of no use without the memory records, so
      // it is released before PGXP is switched off.
      FreeRecords(s_vertex_cache, VERTEX_CACHE_RECORDS);
      return;
    }
  }

  // Failure here is milder than above: the cache setting goes off and PGXP carries on with the
  // memory records.
  if (g_settings.gpu_pgxp_vertex_cache && !s_vertex_cache)
  {
    s_vertex_cache = AllocateRecords(VERTEX_CACHE_RECORDS);
    if (!s_vertex_cache)
    {
      ERROR_LOG("Failed to allocate memory for vertex cache, disabling.");
      g_settings.gpu_pgxp_vertex_cache = false;
    }
  }

  ClearRecords(s_vertex_cache, VERTEX_CACHE_RECORDS);
}

void Shutdown()
{
  FreeRecords(s_vertex_cache, VERTEX_CACHE_RECORDS);
  FreeRecords(s_memory, MEMORY_RECORDS);
  ClearRegisterRecords();
}

void Reset()
{
  ClearRegisterRecords();
  ClearRecords(s_memory, MEMORY_RECORDS);
  if (g_settings.gpu_pgxp_vertex_cache)
    ClearRecords(s_vertex_cache, VERTEX_CACHE_RECORDS);
}

PreciseValue* GetMemoryIndex(u32 address)
{
  if (!s_memory)
    return nullptr;
  // The mask ignores bit 31 and the offset within 1 KiB, so 0x1F800004 and 0x9F800004 both reach
  // the second scratchpad record. 0xBF800004 does not match, because bit 29 is still compared.
  if ((address & 0x7FFFFC00u) == 0x1F800000u)
    return &s_memory[SCRATCHPAD_FIRST_RECORD + ((address >> 2) & 0xFFu)];
  // Dropping the top three bits makes the segments share records: 0x80001000 and 0xA0001000 both
  // become 0x1000. The later shift by two drops the byte offset, so byte and halfword addresses
  // find the record of the word around them.
  const u32 p = address & 0x1FFFFFFFu;
  if (p >= Bus::g_ram_mirror_end)
    return nullptr;
  return &s_memory[(p & Bus::g_ram_address_mask) >> 2];
}

// Equality with the current integer is the sole test for staleness, which catches writes that were
// not tracked. On a mismatch the flags go, while the coordinates and the old integer stay in the
// record; callers must therefore go by the returned flags.
u32 Validate(PreciseValue& record, u32 value)
{
  if (record.value != value)
    record.flags = 0;
  return record.flags;
}

// Tries the memory record, then the vertex cache, then falls back to the integer position. The
// outputs are filled in all three cases; the result says whether out_w is a valid depth of this
// vertex. A candidate that fails the tolerance has already written the outputs, but the next step
// overwrites them.
bool GetPreciseVertex(u32 address, u32 value, s32 x, s32 y, s32 offset_x, s32 offset_y, float* out_x,
                      float* out_y, float* out_w)
{
  if (const PreciseValue* r = GetMemoryIndex(address);
      r && (r->flags & FLAG_VALID_XY) == FLAG_VALID_XY && r->value == value)
  {
    WriteOutputs(*r, offset_x, offset_y, out_x, out_y, out_w);
    if (WithinTolerance(*out_x, *out_y, x, y))
      return (r->flags & FLAG_VALID_Z) != 0;
  }

  if (g_settings.gpu_pgxp_vertex_cache && s_vertex_cache)
  {
    const s32 sx = static_cast<s16>(value & 0xFFFFu);
    const s32 sy = static_cast<s32>(value) >> 16;
    // Keeps the index inside the grid; a 16-bit coordinate could otherwise reach far beyond it.
    if (sx >= -1024 && sx <= 1023 && sy >= -1024 && sy <= 1023)
    {
      const PreciseValue& r = s_vertex_cache[static_cast<u32>(sy + 1024) * 2048 + static_cast<u32>(sx + 1024)];
      if ((r.flags & FLAG_VALID_XY) == FLAG_VALID_XY)
      {
        WriteOutputs(r, offset_x, offset_y, out_x, out_y, out_w);
        // The cache is keyed by position alone, so two vertices landing on the same pixel share an
        // entry and the depth may be the other one's. Hence false even on a hit.
        if (WithinTolerance(*out_x, *out_y, x, y))
          return false;
      }
    }
  }

  *out_x = static_cast<float>(x);
  *out_y = static_cast<float>(y);
  *out_w = 1.0f;
  return false;
}

void PushProjectedVertex(float x, float y, float z, u32 sxy2, s32 sx, s32 sy)
{
  PreciseValue* gte = g_state.pgxp_gte_regs;
  // Oldest entry first: in the reverse order the new vertex would overwrite the ones still to be
  // moved.
  gte[GTE_SXY0] = gte[GTE_SXY1];
  gte[GTE_SXY1] = gte[GTE_SXY2];
  gte[GTE_SXY2] = PreciseValue{x, y, z, sxy2, FLAG_VALID_ALL};
  // Must use the same range and index formula as the lookup in GetPreciseVertex.
  if (g_settings.gpu_pgxp_vertex_cache && s_vertex_cache && sx >= -1024 && sx <= 1023 && sy >= -1024 && sy <= 1023)
    s_vertex_cache[static_cast<u32>(sy + 1024) * 2048 + static_cast<u32>(sx + 1024)] = gte[GTE_SXY2];
}

// --- Loads, stores and transfers -------------------------------------------------------------------

namespace {

constexpr u32 GTE_IR1 = 9;
constexpr u32 GTE_IRGB = 28;
constexpr u32 GTE_ORGB = 29;
constexpr u32 GTE_LZCS = 30;
constexpr u32 GTE_LZCR = 31;
constexpr PreciseValue EMPTY = {};

constexpr u32 Rs(u32 instr)
{
  return (instr >> 21) & 31u;
}
constexpr u32 Rt(u32 instr)
{
  return (instr >> 16) & 31u;
}
constexpr u32 Rd(u32 instr)
{
  return (instr >> 11) & 31u;
}

PreciseValue& R(u32 n)
{
  return g_state.pgxp_regs[n];
}
PreciseValue& G(u32 n)
{
  return g_state.pgxp_gte_regs[n];
}

// The record of an address validated against the word, or the empty record.
PreciseValue ValidatedMemory(u32 address, u32 value)
{
  PreciseValue* m = GetMemoryIndex(address);
  if (!m)
    return EMPTY;
  // Validates the record in the table, not the copy returned, so a stale word is marked there as
  // well.
  Validate(*m, value);
  return *m;
}

// A whole-word copy into memory: both halves hold the depth, or neither does.
void StoreWord(PreciseValue* m, const PreciseValue& r)
{
  if (!m)
    return;
  *m = r;
  // The two half flags tell which halves were stored together with the depth in z. Halfword loads
  // and stores rely on them to decide whether z belongs to the half they touch.
  if (r.flags & FLAG_VALID_Z)
    m->flags |= FLAG_LOW_HALF_Z | FLAG_HIGH_HALF_Z;
  else
    m->flags &= ~(FLAG_LOW_HALF_Z | FLAG_HIGH_HALF_Z);
}

void ClearedWithValue(PreciseValue& r, u32 value)
{
  r = PreciseValue{0.0f, 0.0f, 0.0f, value, 0};
}

// A halfword always lands in the low half of the register, so for an address with bit 1 set x
// comes from the record's y. With the word 0x00640032 and y = 100.25, a load from offset 2 gives x
// = 100.25, y = 0 and the integer 0x64.
void LoadHalf(u32 instr, u32 address, u32 value, bool is_signed)
{
  PreciseValue& dst = R(Rt(instr));
  PreciseValue* m = GetMemoryIndex(address);
  if (!m)
  {
    dst = EMPTY;
    return;
  }

  const bool high = (address & 2u) != 0;
  const u32 half_valid = high ? FLAG_VALID_Y : FLAG_VALID_X;
  const u32 half_z = high ? FLAG_HIGH_HALF_Z : FLAG_LOW_HALF_Z;
  const u32 mem_half = high ? (m->value >> 16) : (m->value & 0xFFFFu);
  // A mismatch condemns just the half being read; the other may still be precise. The depth goes
  // once neither half holds it.
  if (mem_half != (value & 0xFFFFu))
  {
    m->flags &= ~(half_valid | half_z);
    if (!(m->flags & (FLAG_LOW_HALF_Z | FLAG_HIGH_HALF_Z)))
      m->flags &= ~(FLAG_VALID_Z | FLAG_COMPUTED);
  }

  u32 f = m->flags;
  // The word may have a valid depth that came with the other half, which says nothing about this
  // one.
  if (!(f & half_z))
    f &= ~FLAG_VALID_Z;

  dst.x = m->x;
  dst.y = m->y;
  dst.z = m->z;
  if (high)
  {
    dst.x = m->y;
    f = (f & ~FLAG_VALID_X) | ((f & FLAG_VALID_Y) ? FLAG_VALID_X : 0u);
  }

  if (f & FLAG_VALID_X)
  {
    // The high half is the extension of the loaded one: -1 for a negative signed load, otherwise
    // zero. The unsigned case yields -0.0 for a negative x, which compares equal to zero but keeps
    // the sign bit.
    if (is_signed)
      dst.y = (dst.x < 0.0f) ? -1.0f : 0.0f;
    else
      dst.y = (dst.x < 0.0f) ? -0.0f : 0.0f;
    f |= FLAG_VALID_Y;
  }
  else
  {
    dst.y = 0.0f;
    f &= ~(FLAG_VALID_X | FLAG_VALID_Y);
  }
  dst.flags = f;
  dst.value = value;
}

// The GTE register of a transfer: control registers follow the data registers.
u32 TransferRegister(u32 instr)
{
  return Rd(instr) + ((instr & (1u << 22)) ? 32u : 0u);
}

// Reads the GTE registers back, so it has to run after the transfer itself has been carried out.
// Register 15 is the push port of the vertex queue, and the two registers skipped below cannot be
// written.
void WriteGTERecord(u32 n, const PreciseValue& src, u32 value)
{
  if (n == 15)
  {
    G(12) = G(13);
    G(13) = G(14);
    G(14) = src;
    G(14).value = GTE::ReadRegister(14);
    return;
  }
  if (n == GTE_ORGB || n == GTE_LZCR)
    return;

  G(n) = src;
  // Some registers do not read back what was written. The precision is then dropped, and the
  // record takes the value read back so that a later store or move from the register still
  // matches.
  const u32 expected = GTE::ReadRegister(n);
  if (expected != value)
    G(n).flags = 0;
  G(n).value = expected;

  // These registers are views of one another, so writing one changes what the others read. The
  // derived records get the new integers with no valid coordinates.
  if (n >= GTE_IR1 && n <= GTE_IR1 + 2)
  {
    const u32 orgb = GTE::ReadRegister(GTE_ORGB);
    G(GTE_IRGB).value = orgb;
    G(GTE_IRGB).flags = 0;
    G(GTE_ORGB).value = orgb;
    G(GTE_ORGB).flags = 0;
  }
  else if (n == GTE_IRGB)
  {
    for (u32 i = 0; i < 3; i++)
    {
      G(GTE_IR1 + i).value = GTE::ReadRegister(GTE_IR1 + i);
      G(GTE_IR1 + i).flags = 0;
    }
    G(GTE_ORGB).value = GTE::ReadRegister(GTE_ORGB);
    G(GTE_ORGB).flags = 0;
  }
  else if (n == GTE_LZCS)
  {
    G(GTE_LZCR).value = GTE::ReadRegister(GTE_LZCR);
    G(GTE_LZCR).flags = 0;
  }
}

} // namespace

void TrackLW(u32 instr, u32 address, u32 value)
{
  R(Rt(instr)) = ValidatedMemory(address, value);
}

// With address bits 3 this loads the complete aligned word and equals LW. At other offsets the
// register mixes bytes of two sources, so the integer is kept without precision. TrackLWR does the
// same, with offset 0 as its complete case.
void TrackLWL(u32 instr, u32 address, u32 value)
{
  if ((address & 3u) == 3u)
    TrackLW(instr, address & ~3u, value);
  else
    ClearedWithValue(R(Rt(instr)), value);
}

void TrackLWR(u32 instr, u32 address, u32 value)
{
  if ((address & 3u) == 0u)
    TrackLW(instr, address, value);
  else
    ClearedWithValue(R(Rt(instr)), value);
}

void TrackLH(u32 instr, u32 address, u32 value)
{
  LoadHalf(instr, address, value, true);
}

void TrackLHU(u32 instr, u32 address, u32 value)
{
  LoadHalf(instr, address, value, false);
}

void TrackLB(u32 instr)
{
  R(Rt(instr)) = EMPTY;
}

void TrackSW(u32 instr, u32 address, u32 value)
{
  PreciseValue& r = R(Rt(instr));
  Validate(r, value);
  StoreWord(GetMemoryIndex(address), r);
}

// Offset 3 stores the whole register, as SW does. Otherwise the word in memory is a mixture, and
// its record keeps the integer passed in with no valid coordinates.
void TrackSWL(u32 instr, u32 address, u32 value)
{
  if ((address & 3u) == 3u)
  {
    TrackSW(instr, address & ~3u, value);
  }
  else if (PreciseValue* m = GetMemoryIndex(address & ~3u))
  {
    ClearedWithValue(*m, value);
  }
}

void TrackSWR(u32 instr, u32 address, u32 value)
{
  if ((address & 3u) == 0u)
  {
    TrackSW(instr, address, value);
  }
  else if (PreciseValue* m = GetMemoryIndex(address & ~3u))
  {
    ClearedWithValue(*m, value);
  }
}

// Moves the register's low half, x, into the x or y of the memory record and leaves the other
// half's coordinate alone. Two halfword stores can thus build up a complete precise vertex.
void TrackSH(u32 instr, u32 address, u32 value)
{
  PreciseValue& r = R(Rt(instr));
  Validate(r, value);
  PreciseValue* m = GetMemoryIndex(address);
  if (!m)
    return;

  const bool high = (address & 2u) != 0;
  const u32 own = high ? FLAG_HIGH_HALF_Z : FLAG_LOW_HALF_Z;
  const u32 other = high ? FLAG_LOW_HALF_Z : FLAG_HIGH_HALF_Z;
  const bool r_valid_x = (r.flags & FLAG_VALID_X) != 0;
  if (high)
  {
    m->y = r.x;
    m->flags = (m->flags & ~FLAG_VALID_Y) | (r_valid_x ? FLAG_VALID_Y : 0u);
    m->value = (m->value & 0xFFFFu) | (r.value << 16);
  }
  else
  {
    m->x = r.x;
    m->flags = (m->flags & ~FLAG_VALID_X) | (r_valid_x ? FLAG_VALID_X : 0u);
    m->value = (m->value & 0xFFFF0000u) | (r.value & 0xFFFFu);
  }

  if (r.flags & FLAG_VALID_Z)
  {
    // One z serves both halves. If the other half was stored with the same depth, both now own it;
    // otherwise the new depth replaces z and the other half gives up its claim. Storing z = 500
    // and then z = 600 leaves 600, owned by the second half.
    if ((m->flags & FLAG_VALID_Z) && (m->flags & other) && m->z == r.z)
    {
      m->flags |= own | FLAG_VALID_Z | (r.flags & FLAG_COMPUTED);
    }
    else
    {
      m->flags &= ~(other | FLAG_COMPUTED);
      m->z = r.z;
      m->flags |= own | FLAG_VALID_Z | (r.flags & FLAG_COMPUTED);
    }
  }
  else
  {
    // The half just stored brought no depth, so it gives up its claim; z stays valid while the
    // other half still owns it.
    m->flags &= ~own;
    if (!(m->flags & (FLAG_LOW_HALF_Z | FLAG_HIGH_HALF_Z)))
      m->flags &= ~(FLAG_VALID_Z | FLAG_COMPUTED);
  }
}

void TrackSB(u32 /*instr*/, u32 address)
{
  if (PreciseValue* m = GetMemoryIndex(address))
    *m = EMPTY;
}

void TrackLWC2(u32 instr, u32 address, u32 value)
{
  WriteGTERecord(Rt(instr), ValidatedMemory(address, value), value);
}

void TrackSWC2(u32 instr, u32 address, u32 value)
{
  const u32 n = Rt(instr);
  // Reading register 15 yields the newest queue entry, which is kept at 14.
  PreciseValue& g = G(n == 15 ? 14 : n);
  Validate(g, value);
  StoreWord(GetMemoryIndex(address), g);
}

void TrackMFC2(u32 instr, u32 value)
{
  const u32 n = TransferRegister(instr);
  PreciseValue& g = G(n == 15 ? 14 : n);
  const u32 f = Validate(g, value);
  R(Rt(instr)) = PreciseValue{g.x, g.y, g.z, value, f};
}

void TrackMTC2(u32 instr, u32 value)
{
  PreciseValue& src = R(Rt(instr));
  Validate(src, value);
  WriteGTERecord(TransferRegister(instr), src, value);
}

void TrackMFC0(u32 instr, u32 value)
{
  PreciseValue& c = g_state.pgxp_cop0_regs[Rd(instr)];
  const u32 f = Validate(c, value);
  R(Rt(instr)) = PreciseValue{c.x, c.y, c.z, value, f};
}

// value is what rt holds and new_value what the coprocessor register holds after the write, which
// may differ. The source is validated against the first, and the record stores the second so that
// a later TrackMFC0 matches.
void TrackMTC0(u32 instr, u32 new_value, u32 value)
{
  PreciseValue& r = R(Rt(instr));
  const u32 f = Validate(r, value);
  g_state.pgxp_cop0_regs[Rd(instr)] = PreciseValue{r.x, r.y, r.z, new_value, f};
}

// registers packs both indices, the source in the low eight bits and the destination above them:
// 0x0804 copies record 4 to record 8.
void TrackMove(u32 registers, u32 value)
{
  PreciseValue& src = R(registers & 0xFFu);
  const u32 f = Validate(src, value);
  R(registers >> 8) = PreciseValue{src.x, src.y, src.z, src.value, f};
}

float PreciseNCLIP()
{
  const PreciseValue& p0 = G(12);
  const PreciseValue& p1 = G(13);
  const PreciseValue& p2 = G(14);
  float n = ((p0.x * p1.y + p1.x * p2.y) + p2.x * p0.y) - p0.x * p2.y - p1.x * p0.y - p2.x * p1.y;
  // Magnitudes between 0.1 and 1 are moved away from zero, 0.4 becoming 1.4 and -0.4 becoming
  // -1.4, because truncation to an integer would turn them into 0 and lose the sign that gives the
  // winding.
  const float a = std::fabs(n);
  if (a > 0.1f && a < 1.0f)
    n += (n > 0.0f) ? 1.0f : -1.0f;
  return n;
}

// --- Integer arithmetic ------------------------------------------------------------------------------

namespace {

constexpr u32 Imm(u32 instr)
{
  return instr & 0xFFFFu;
}
constexpr u32 ImmSext(u32 instr)
{
  return static_cast<u32>(static_cast<s32>(static_cast<s16>(instr & 0xFFFFu)));
}
constexpr u32 Sa(u32 instr)
{
  return (instr >> 6) & 31u;
}

// f has to be the result of Validate for this operand. A half without a valid coordinate falls
// back to the integer, read as signed 16 bits: the low half of 0x0001FFFF gives -1.
float LowOperand(u32 n, u32 f, u32 v)
{
  return (f & FLAG_VALID_X) ? R(n).x : static_cast<float>(static_cast<s16>(v & 0xFFFFu));
}
float HighOperand(u32 n, u32 f, u32 v)
{
  return (f & FLAG_VALID_Y) ? R(n).y : static_cast<float>(static_cast<s32>(v) >> 16);
}
// Halves are held as signed numbers; carries and products need them as 0 to 65536. -1 becomes
// 65535 and -0.25 becomes 65535.75.
double Unsigned16(double h)
{
  return (h >= 0.0) ? h : (h + 65536.0);
}
float Unsigned16f(float h)
{
  return (h >= 0.0f) ? h : (h + 65536.0f);
}
// A single correction is enough for two signed halves and a carry, whose sum lies less than one
// full turn outside the range.
float WrapHigh(float h)
{
  if (h > 32767.0f)
    return h - 65536.0f;
  if (h < -32768.0f)
    return h + 65536.0f;
  return h;
}
float Carry16(double s)
{
  return (s > 65535.0) ? 1.0f : ((s < 0.0) ? -1.0f : 0.0f);
}

// trunc(v) as s64, or nothing when v has no such value. Doubles outside [-2^63, 2^63) are whole
// numbers, so the range test on v equals the one on trunc(v), and the conversion truncates.
bool Trunc64(double v, s64* out)
{
  if (!(v >= -9223372036854775808.0 && v < 9223372036854775808.0))
    return false;
  *out = static_cast<s64>(v);
  return true;
}

double Trunc64Shift16(double v)
{
  s64 t;
  return Trunc64(v, &t) ? static_cast<double>(t >> 16) : 0.0;
}

// Prefers a, unless a's depth was computed and b's was not. b is also the answer when neither has
// a depth, so the flags must be looked at before z is used.
const PreciseValue& ChooseDepth(const PreciseValue& a, const PreciseValue& b)
{
  if (a.flags & FLAG_VALID_Z)
  {
    const bool a_computed = (a.flags & FLAG_COMPUTED) != 0;
    const bool b_plain_depth = (b.flags & (FLAG_VALID_Z | FLAG_COMPUTED)) == FLAG_VALID_Z;
    if (!(a_computed && b_plain_depth))
      return a;
  }
  return b;
}

// The precise value of a whole word: high half * 65536 plus the unsigned low half.
double WholeWord(u32 n, u32 f, u32 v, bool unsigned_high)
{
  // Example: high -1 and low -0.5 give -65536 + 65535.5 = -0.5, or 4294967295.5 when the high half
  // counts as unsigned.
  const double high = unsigned_high ? Unsigned16(HighOperand(n, f, v)) : static_cast<double>(HighOperand(n, f, v));
  return high * 65536.0 + Unsigned16(LowOperand(n, f, v));
}

void CopyWithFlags(u32 dst, u32 src, u32 f)
{
  R(dst) = R(src);
  R(dst).flags = f;
}

enum class LogicOp
{
  And,
  Or,
  Xor,
  Nor,
};

void TrackLogic(u32 instr, u32 a, u32 b, LogicOp op)
{
  const u32 rs = Rs(instr), rt = Rt(instr), rd = Rd(instr);
  const u32 fs = Validate(R(rs), a);
  const u32 ft = Validate(R(rt), b);
  u32 r;
  switch (op)
  {
    case LogicOp::And:
      r = a & b;
      break;
    case LogicOp::Or:
      r = a | b;
      break;
    case LogicOp::Xor:
      r = a ^ b;
      break;
    default:
      r = ~(a | b);
      break;
  }

  // Works on each half separately. A result half equal to an operand's half passed through
  // unchanged, so that operand's precise coordinate still holds; anything else falls back to the
  // integer. 0x00640032 AND 0x0000FFFF keeps the x of the first operand, and y becomes an exact 0.
  const auto half = [](u32 h, u32 ha, u32 hb, u32 fs, u32 ft, u32 bit, float pa, float pb) {
    if (h == 0)
      return 0.0f;
    if (h == ha)
      return (fs & bit) ? pa : static_cast<float>(static_cast<s16>(h));
    if (h == hb && (ft & bit))
      return pb;
    return static_cast<float>(static_cast<s16>(h));
  };
  const float x = half(r & 0xFFFFu, a & 0xFFFFu, b & 0xFFFFu, fs, ft, FLAG_VALID_X, R(rs).x, R(rt).x);
  const float y = half(r >> 16, a >> 16, b >> 16, fs, ft, FLAG_VALID_Y, R(rs).y, R(rt).y);
  const PreciseValue& d = ChooseDepth(R(rs), R(rt));
  const u32 valid = ((fs | ft) & FLAG_VALID_XY) ? (FLAG_VALID_XY | FLAG_COMPUTED) : 0u;
  R(rd) = PreciseValue{x, y, d.z, r, valid | (d.flags & (FLAG_VALID_Z | FLAG_COMPUTED))};
}

void TrackAddSub(u32 instr, u32 a, u32 b, bool subtract)
{
  const u32 rs = Rs(instr), rt = Rt(instr), rd = Rd(instr);
  const u32 fs = Validate(R(rs), a);
  const u32 ft = Validate(R(rt), b);

  const auto copy = [rd](u32 src, u32 fsrc, u32 other, u32 fother) {
    // Copied by value because rd may be the same register as other, which the next line
    // overwrites.
    const PreciseValue o = R(other);
    CopyWithFlags(rd, src, fsrc);
    if (!(R(rd).flags & FLAG_VALID_Z) && (o.flags & FLAG_VALID_Z))
    {
      R(rd).z = o.z;
      R(rd).flags = (fsrc & ~(FLAG_VALID_Z | FLAG_COMPUTED)) | (fother & (FLAG_VALID_Z | FLAG_COMPUTED));
    }
  };
  if (b == 0)
  {
    copy(rs, fs, rt, ft);
    return;
  }
  // Does not hold for subtraction, where 0 - b is not a copy of b.
  if (!subtract && a == 0)
  {
    copy(rt, ft, rs, fs);
    return;
  }

  // Adds the low halves as unsigned numbers and passes the carry to the high halves. 0x0001FFFF +
  // 1 gives 65536, so x = 0, the carry is 1 and y = 2. 0x00010000 - 1 gives -1, so x = -1, the
  // borrow makes y = 0, and the word is 0x0000FFFF.
  const double ls = Unsigned16(LowOperand(rs, fs, a));
  const double lt = Unsigned16(LowOperand(rt, ft, b));
  const double sum = subtract ? (ls - lt) : (ls + lt);
  const float c = Carry16(sum);
  const float hs = HighOperand(rs, fs, a);
  const float ht = HighOperand(rt, ft, b);
  const float y = subtract ? WrapHigh(hs - (ht - c)) : WrapHigh((hs + ht) + c);
  const PreciseValue& d = ChooseDepth(R(rs), R(rt));
  const float z = d.z;
  const u32 dz = d.flags & FLAG_VALID_Z;
  R(rd) = PreciseValue{Wrap16(sum), y, z, subtract ? (a - b) : (a + b),
                       fs | (ft & FLAG_VALID_XY) | FLAG_COMPUTED | dz};
}

// hi and lo start as copies of rs, with rt's depth when rs has none.
void PrepareHiLo(u32 rs, u32 rt, u32 fs, u32 ft)
{
  PreciseValue p = R(rs);
  if (!(fs & FLAG_VALID_Z))
    p.z = R(rt).z;
  p.flags = (fs & ~FLAG_COMPUTED) | (ft & (FLAG_VALID_Z | FLAG_COMPUTED));
  // Index 32 is hi and 33 is lo. Instruction fields reach no further than 31, so the operand
  // records survive this and can still be read afterwards.
  R(32) = p;
  R(33) = p;
}

void TrackMultiply(u32 instr, u32 a, u32 b, bool is_signed)
{
  const u32 rs = Rs(instr), rt = Rt(instr);
  const u32 fs = Validate(R(rs), a);
  const u32 ft = Validate(R(rt), b);
  PrepareHiLo(rs, rt, fs, ft);

  const double aL = Unsigned16(LowOperand(rs, fs, a));
  const double bL = Unsigned16(LowOperand(rt, ft, b));
  const float aHf = HighOperand(rs, fs, a);
  const float bHf = HighOperand(rt, ft, b);
  const double aH = is_signed ? static_cast<double>(aHf) : Unsigned16(aHf);
  const double bH = is_signed ? static_cast<double>(bHf) : Unsigned16(bHf);
  // Long multiplication in 16-bit digits, each step passing its overflow to the next. For
  // 0x00010002 * 3 the low product is 6 and the middle one 3, so lo is (6, 3), matching
  // 0x00030006, and hi is zero. In the signed case just the high digits carry a sign.
  const double ll = aL * bL;
  const double mid = Trunc64Shift16(ll) + (aH * bL + aL * bH);
  const double hh_product = is_signed ? static_cast<double>(aHf * bHf) : (aH * bH);
  const double hh = Trunc64Shift16(mid) + hh_product;
  const double top = Trunc64Shift16(hh);

  const u64 product = is_signed ? static_cast<u64>(static_cast<s64>(static_cast<s32>(a)) * static_cast<s32>(b)) :
                                  (static_cast<u64>(a) * b);
  const u32 gained = (ft & FLAG_VALID_XY) | FLAG_COMPUTED;
  R(33).x = Wrap16(ll);
  R(33).y = Wrap16(mid);
  R(33).value = static_cast<u32>(product);
  R(33).flags |= gained;
  R(32).x = Wrap16(hh);
  R(32).y = Wrap16(top);
  R(32).value = static_cast<u32>(product >> 32);
  R(32).flags |= gained;
}

void TrackDivide(u32 instr, u32 a, u32 b, bool is_signed)
{
  const u32 rs = Rs(instr), rt = Rt(instr);
  const u32 fs = Validate(R(rs), a);
  const u32 ft = Validate(R(rt), b);
  PrepareHiLo(rs, rt, fs, ft);

  // Division by zero does not trap on this CPU: the quotient is -1, or 1 for a negative signed
  // dividend, and the remainder is the dividend. The coordinates are set to match those integers.
  if (b == 0)
  {
    const bool negative = is_signed && static_cast<s32>(a) < 0;
    PreciseValue& lo = R(33);
    lo.x = negative ? 1.0f : -1.0f;
    lo.y = negative ? 0.0f : -1.0f;
    lo.value = negative ? 1u : 0xFFFFFFFFu;
    lo.flags = (lo.flags & (FLAG_VALID_Z | FLAG_LOW_HALF_Z | FLAG_HIGH_HALF_Z)) | FLAG_VALID_XY | FLAG_COMPUTED;
    CopyWithFlags(32, rs, fs);
    R(32).value = a;
    return;
  }

  const double A = WholeWord(rs, fs, a, !is_signed);
  const double B = WholeWord(rt, ft, b, !is_signed);
  // The precise divisor can be 0 although b is not. The quotient is then infinite or NaN, which
  // Wrap16 and Trunc64Shift16 turn into 0. In the normal case the fraction survives: 7 / 2 gives x
  // = 3.5 beside the integer 3.
  const double q = A / B;
  const double r = std::fmod(A, B);
  const u32 gained = (ft & FLAG_VALID_XY) | FLAG_COMPUTED;
  R(33).y = Wrap16(Trunc64Shift16(q));
  R(33).x = Wrap16(q);
  R(32).y = Wrap16(Trunc64Shift16(r));
  R(32).x = Wrap16(r);
  R(33).flags |= gained;
  R(32).flags |= gained;

  if (!is_signed)
  {
    R(33).value = a / b;
    R(32).value = a % b;
  }
  else if (a == 0x80000000u && b == 0xFFFFFFFFu)
  {
    // This quotient does not fit in 32 bits, and computing it with the C++ operators would be
    // undefined, so the CPU's result is written out.
    R(33).value = 0x80000000u;
    R(32).value = 0;
  }
  else
  {
    R(33).value = static_cast<u32>(static_cast<s32>(a) / static_cast<s32>(b));
    R(32).value = static_cast<u32>(static_cast<s32>(a) % static_cast<s32>(b));
  }
}

void TrackShiftLeft(u32 instr, u32 v, u32 sh)
{
  const u32 rt = Rt(instr), rd = Rd(instr);
  const u32 f = Validate(R(rt), v);
  const float px = R(rt).x;
  const float py = R(rt).y;
  PreciseValue out{0.0f, 0.0f, R(rt).z, v << sh, f | FLAG_COMPUTED};
  if (sh < 16)
  {
    // Bits leaving the low half are added to the high one. 0x00018000 shifted by 1 gives L =
    // 65536, so x = 0, and H = 2 + 1 = 3, matching 0x00030000.
    const double L = Unsigned16(px) * static_cast<double>(1u << sh);
    const double H = Unsigned16(py) * static_cast<double>(1u << sh) + Trunc64Shift16(L);
    out.x = Wrap16(L);
    out.y = Wrap16(H);
  }
  else
  {
    if (sh == 16)
    {
      out.y = px;
    }
    else
    {
      // From 16 on, the low half alone supplies the high one: x = 3 shifted by 20 gives 3 * 16 =
      // 48, matching 0x00300000.
      const float m = px * static_cast<float>(1u << (sh - 16));
      out.y = Wrap16((m >= 0.0f) ? m : (m + 65536.0f));
    }
    if (f & FLAG_VALID_Y)
      out.flags |= FLAG_VALID_X;
  }
  R(rd) = out;
}

void TrackShiftRight(u32 instr, u32 v, u32 sh, bool arithmetic, bool integer_shortcut)
{
  const u32 rt = Rt(instr), rd = Rd(instr);
  const u32 f = Validate(R(rt), v);
  const u32 result = arithmetic ? static_cast<u32>(static_cast<s32>(v) >> sh) : (v >> sh);
  // Without a depth, a short shift takes the exact integer result for both halves. TrackSRA is the
  // one caller that asks for this.
  if (integer_shortcut && sh < 16 && !(f & FLAG_VALID_Z))
  {
    R(rd) = PreciseValue{static_cast<float>(static_cast<s16>(result & 0xFFFFu)),
                         static_cast<float>(static_cast<s32>(result) >> 16), 0.0f, result,
                         FLAG_VALID_XY | FLAG_COMPUTED};
    return;
  }

  const float px = R(rt).x;
  const double hy = arithmetic ? static_cast<double>(R(rt).y) : Unsigned16(R(rt).y);
  const s32 low_s = static_cast<s16>(v & 0xFFFFu);
  const s32 sign = low_s >> 15;
  // The word with its low half replaced by its own sign. If the low half of the shifted result
  // still equals that sign, no bits of the high half changed it, and the low half can be handled
  // alone.
  const u32 t_in = (v & 0xFFFF0000u) | ((low_s < 0) ? 0xFFFFu : 0u);
  const u32 t = arithmetic ? static_cast<u32>(static_cast<s32>(t_in) >> sh) : (t_in >> sh);
  // Once the integer has been shifted down to bare sign bits, the integer is used instead of a
  // leftover fraction: 1.5 shifted by 4 counts as 0, not 0.09.
  const double base = ((low_s >> sh) == sign) ? static_cast<double>(low_s >> sh) :
                                                static_cast<double>(px) / static_cast<double>(1u << sh);
  double L;
  if (static_cast<s32>(static_cast<s16>(t & 0xFFFFu)) == sign)
    L = base;
  else if (sh == 16)
    L = hy;
  else if (sh > 16)
    L = base + hy / static_cast<double>(1u << (sh - 16));
  else
    L = hy * static_cast<double>(1u << (16 - sh)) + base + ((px < 0.0f) ? static_cast<double>(1u << (16 - sh)) : 0.0);

  const s32 ts = static_cast<s32>(t);
  // Within this range the high half is exactly 0 or -1, so the integer is used; outside it the
  // quotient keeps its fraction.
  const double H = (ts >= -65536 && ts <= 65535) ? static_cast<double>(ts >> 16) : hy / static_cast<double>(1ull << sh);
  R(rd) = PreciseValue{Wrap16(L), Wrap16(H), R(rt).z, result, f | FLAG_COMPUTED};
}

void TrackCompareImmediate(u32 instr, u32 v, bool is_unsigned)
{
  const u32 rs = Rs(instr), rt = Rt(instr);
  const u32 fs = Validate(R(rs), v);
  const double A = WholeWord(rs, fs, v, is_unsigned);
  // The immediate is sign-extended for the unsigned comparison as well, so 0xFFFF stands for
  // 4294967295 there.
  const u32 k = ImmSext(instr);
  const double K = is_unsigned ? static_cast<double>(k) : static_cast<double>(static_cast<s32>(k));
  const bool less = is_unsigned ? (v < k) : (static_cast<s32>(v) < static_cast<s32>(k));
  R(rt) = PreciseValue{(A < K) ? 1.0f : 0.0f, 0.0f, R(rs).z, less ? 1u : 0u,
                       fs | FLAG_VALID_XY | FLAG_COMPUTED};
}

void TrackCompare(u32 instr, u32 a, u32 b, bool is_unsigned)
{
  const u32 rs = Rs(instr), rt = Rt(instr), rd = Rd(instr);
  const u32 fs = Validate(R(rs), a);
  const u32 ft = Validate(R(rt), b);
  const double A = WholeWord(rs, fs, a, is_unsigned);
  const double B = WholeWord(rt, ft, b, is_unsigned);
  const bool less = is_unsigned ? (a < b) : (static_cast<s32>(a) < static_cast<s32>(b));
  // x holds the precise comparison and value the integer one, and they can disagree: 5.25 and
  // 5.75, both with the integer 5, give x = 1 and value = 0.
  R(rd) = PreciseValue{(A < B) ? 1.0f : 0.0f, 0.0f, R(rs).z, less ? 1u : 0u, fs | FLAG_VALID_XY | FLAG_COMPUTED};
}

void TrackOrXorImmediate(u32 instr, u32 v, u32 result)
{
  const u32 rs = Rs(instr), rt = Rt(instr);
  const u32 fs = Validate(R(rs), v);
  CopyWithFlags(rt, rs, fs);
  R(rt).value = result;
  // The immediate is zero-extended, so the high half keeps its precise y. The low half is taken
  // from the integer result, since bit operations have no meaning for a fraction.
  if (Imm(instr) != 0)
  {
    R(rt).x = static_cast<float>(static_cast<s16>(result & 0xFFFFu));
    R(rt).flags |= FLAG_VALID_X | FLAG_COMPUTED;
  }
}

} // namespace

// Reduces a number to a signed 16-bit half while keeping the fraction in steps of 1/65536: scaled
// by 65536, the low 32 bits are read as signed. 32768.5 becomes -32767.5. NaN and numbers too
// large for the conversion give 0.
float Wrap16(double v)
{
  s64 t;
  if (!Trunc64(v * 65536.0, &t))
    return 0.0f;
  return static_cast<float>(static_cast<double>(static_cast<s32>(static_cast<u32>(t))) * (1.0 / 65536.0));
}

void TrackADDI(u32 instr, u32 v)
{
  const u32 rs = Rs(instr), rt = Rt(instr);
  const u32 fs = Validate(R(rs), v);
  CopyWithFlags(rt, rs, fs);
  const u32 imm = Imm(instr);
  if (imm == 0)
    return;
  PreciseValue& d = R(rt);
  const float imm_high = (imm & 0x8000u) ? -1.0f : 0.0f;
  // Loading a constant: the result is the immediate itself, so both halves are valid whatever the
  // source record held.
  if (v == 0)
  {
    d.x = static_cast<float>(static_cast<s16>(imm));
    d.y = imm_high;
    d.flags |= FLAG_VALID_XY | FLAG_COMPUTED;
    d.value = ImmSext(instr);
    return;
  }
  // The immediate's low half is added as unsigned and its sign goes into the high half. 0x00010000
  // plus -1 gives the sum 65535 without carry, so x = -1 and y = -1 + 0 + 1 = 0, matching
  // 0x0000FFFF.
  const float sum = static_cast<float>(imm) + Unsigned16f(d.x);
  const float c = Carry16(sum);
  d.x = Wrap16(sum);
  d.y = WrapHigh((imm_high + c) + d.y);
  d.value = v + ImmSext(instr);
  d.flags |= FLAG_COMPUTED;
}

void TrackANDI(u32 instr, u32 v)
{
  const u32 rs = Rs(instr), rt = Rt(instr);
  const u32 fs = Validate(R(rs), v);
  const u32 imm = Imm(instr);
  const u32 result = v & imm;
  PreciseValue out{0.0f, 0.0f, R(rs).z, result, fs | FLAG_VALID_X | FLAG_VALID_Y | FLAG_COMPUTED};
  // A full mask leaves the low half untouched, so x keeps its fraction and its validity comes from
  // the source. The high half is an exact zero for any immediate.
  if (imm == 0xFFFFu)
  {
    out.x = R(rs).x;
    out.flags = fs | FLAG_VALID_Y | FLAG_COMPUTED;
  }
  else if (imm != 0)
  {
    out.x = static_cast<float>(static_cast<s16>(result & 0xFFFFu));
  }
  R(rt) = out;
}

void TrackORI(u32 instr, u32 v)
{
  TrackOrXorImmediate(instr, v, v | Imm(instr));
}

void TrackXORI(u32 instr, u32 v)
{
  TrackOrXorImmediate(instr, v, v ^ Imm(instr));
}

void TrackSLTI(u32 instr, u32 v)
{
  TrackCompareImmediate(instr, v, false);
}

void TrackSLTIU(u32 instr, u32 v)
{
  TrackCompareImmediate(instr, v, true);
}

void TrackLUI(u32 instr)
{
  R(Rt(instr)) = PreciseValue{0.0f, static_cast<float>(static_cast<s16>(Imm(instr))), 0.0f, Imm(instr) << 16,
                              FLAG_VALID_XY};
}

void TrackADD(u32 instr, u32 a, u32 b)
{
  TrackAddSub(instr, a, b, false);
}

void TrackSUB(u32 instr, u32 a, u32 b)
{
  TrackAddSub(instr, a, b, true);
}

void TrackAND(u32 instr, u32 a, u32 b)
{
  TrackLogic(instr, a, b, LogicOp::And);
}

void TrackOR(u32 instr, u32 a, u32 b)
{
  TrackLogic(instr, a, b, LogicOp::Or);
}

void TrackXOR(u32 instr, u32 a, u32 b)
{
  TrackLogic(instr, a, b, LogicOp::Xor);
}

void TrackNOR(u32 instr, u32 a, u32 b)
{
  TrackLogic(instr, a, b, LogicOp::Nor);
}

void TrackSLT(u32 instr, u32 a, u32 b)
{
  TrackCompare(instr, a, b, false);
}

void TrackSLTU(u32 instr, u32 a, u32 b)
{
  TrackCompare(instr, a, b, true);
}

void TrackMULT(u32 instr, u32 a, u32 b)
{
  TrackMultiply(instr, a, b, true);
}

void TrackMULTU(u32 instr, u32 a, u32 b)
{
  TrackMultiply(instr, a, b, false);
}

void TrackDIV(u32 instr, u32 a, u32 b)
{
  TrackDivide(instr, a, b, true);
}

void TrackDIVU(u32 instr, u32 a, u32 b)
{
  TrackDivide(instr, a, b, false);
}

void TrackSLL(u32 instr, u32 v)
{
  TrackShiftLeft(instr, v, Sa(instr));
}

void TrackSLLV(u32 instr, u32 v, u32 amount)
{
  TrackShiftLeft(instr, v, amount & 31u);
}

void TrackSRL(u32 instr, u32 v)
{
  TrackShiftRight(instr, v, Sa(instr), false, false);
}

void TrackSRLV(u32 instr, u32 v, u32 amount)
{
  TrackShiftRight(instr, v, amount & 31u, false, false);
}

void TrackSRA(u32 instr, u32 v)
{
  TrackShiftRight(instr, v, Sa(instr), true, true);
}

void TrackSRAV(u32 instr, u32 v, u32 amount)
{
  TrackShiftRight(instr, v, amount & 31u, true, false);
}

} // namespace CPU::PGXP
