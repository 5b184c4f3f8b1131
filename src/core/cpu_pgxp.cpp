#include "core/cpu_pgxp.h"
#include "core/bus.h"
#include "core/cpu_core.h"
#include "core/gte.h"
#include "core/imgui_manager.h"
#include "core/settings.h"

#include "common/log.h"

#include <cmath>
#include <cstring>
#include <sys/mman.h>

LOG_CHANNEL(CPU::PGXP);

namespace CPU::PGXP {

namespace {

constexpr u32 GTE_SXY0 = 12;
constexpr u32 GTE_SXY1 = 13;
constexpr u32 GTE_SXY2 = 14;

PreciseValue* s_memory = nullptr;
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
  const float t = std::trunc(c);
  s32 i = 0;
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

  if (!s_memory)
  {
    s_memory = AllocateRecords(MEMORY_RECORDS);
    if (!s_memory)
    {
      // Ending the process here would lose unsaved progress and board memories: run without PGXP.
      ERROR_LOG("Failed to allocate PGXP memory, disabling PGXP.");
      ImGuiManager::ShowKeyedOSDMessage("PGXPMemory", "Failed to allocate PGXP memory, PGXP is disabled.", 10.0f);
      g_settings.gpu_pgxp_enable = false;
      FreeRecords(s_vertex_cache, VERTEX_CACHE_RECORDS);
      return;
    }
  }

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
  if ((address & 0x7FFFFC00u) == 0x1F800000u)
    return &s_memory[SCRATCHPAD_FIRST_RECORD + ((address >> 2) & 0xFFu)];
  const u32 p = address & 0x1FFFFFFFu;
  if (p >= Bus::g_ram_mirror_end)
    return nullptr;
  return &s_memory[(p & Bus::g_ram_address_mask) >> 2];
}

u32 Validate(PreciseValue& record, u32 value)
{
  if (record.value != value)
    record.flags = 0;
  return record.flags;
}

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
    if (sx >= -1024 && sx <= 1023 && sy >= -1024 && sy <= 1023)
    {
      const PreciseValue& r = s_vertex_cache[static_cast<u32>(sy + 1024) * 2048 + static_cast<u32>(sx + 1024)];
      if ((r.flags & FLAG_VALID_XY) == FLAG_VALID_XY)
      {
        WriteOutputs(r, offset_x, offset_y, out_x, out_y, out_w);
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
  gte[GTE_SXY0] = gte[GTE_SXY1];
  gte[GTE_SXY1] = gte[GTE_SXY2];
  gte[GTE_SXY2] = PreciseValue{x, y, z, sxy2, FLAG_VALID_ALL};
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
  Validate(*m, value);
  return *m;
}

// A whole-word copy into memory: both halves hold the depth, or neither does.
void StoreWord(PreciseValue* m, const PreciseValue& r)
{
  if (!m)
    return;
  *m = r;
  if (r.flags & FLAG_VALID_Z)
    m->flags |= FLAG_LOW_HALF_Z | FLAG_HIGH_HALF_Z;
  else
    m->flags &= ~(FLAG_LOW_HALF_Z | FLAG_HIGH_HALF_Z);
}

void ClearedWithValue(PreciseValue& r, u32 value)
{
  r = PreciseValue{0.0f, 0.0f, 0.0f, value, 0};
}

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
  if (mem_half != (value & 0xFFFFu))
  {
    m->flags &= ~(half_valid | half_z);
    if (!(m->flags & (FLAG_LOW_HALF_Z | FLAG_HIGH_HALF_Z)))
      m->flags &= ~(FLAG_VALID_Z | FLAG_COMPUTED);
  }

  u32 f = m->flags;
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
  const u32 expected = GTE::ReadRegister(n);
  if (expected != value)
    G(n).flags = 0;
  G(n).value = expected;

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

void TrackMTC0(u32 instr, u32 new_value, u32 value)
{
  PreciseValue& r = R(Rt(instr));
  const u32 f = Validate(r, value);
  g_state.pgxp_cop0_regs[Rd(instr)] = PreciseValue{r.x, r.y, r.z, new_value, f};
}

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
  const float a = std::fabs(n);
  if (a > 0.1f && a < 1.0f)
    n += (n > 0.0f) ? 1.0f : -1.0f;
  return n;
}

} // namespace CPU::PGXP
