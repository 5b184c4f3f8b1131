/*
 * Runs one Z80 test case on a machine built for that case alone, so nothing carries over between
 * cases. The core reaches the Machine through callbacks that receive it as `user`. After a reset,
 * the case's registers, RAM and expected port traffic are loaded and the core makes one step.
 * Registers, RAM, cycles, port reads and port writes are then compared in that order, and the
 * first difference is returned as text; an empty string means a pass.
 */
#include "cpu_vectors.h"

#include "core/cpu-cores/z80_core.h"

#include <array>
#include <string>
#include <vector>

namespace CPUVectors {

namespace {

struct PortAccess
{
  u16 port;
  u8 value;
  bool write;
};

// Memory starts as zeros, so bytes the case does not list read as 0. Port reads are checked as
// they happen, because the core needs their values, while writes are only collected and are
// compared after the step.
struct Machine
{
  std::array<u8, 0x10000> memory{};
  std::vector<PortAccess> expected_ports; // the case's port traffic, in order
  // Index into `expected_ports`, not a count of reads: it moves past write entries as well.
  size_t next_read = 0;
  std::vector<PortAccess> writes;
  std::string port_error; // the first read the case did not record
};

u8 ReadMemory(void* user, u16 address)
{
  return static_cast<Machine*>(user)->memory[address];
}

void WriteMemory(void* user, u16 address, u8 value)
{
  static_cast<Machine*>(user)->memory[address] = value;
}

// Port reads take the case's recorded reads in order; each must be of the recorded port.
u8 ReadPort(void* user, u16 port)
{
  Machine* m = static_cast<Machine*>(user);
  // Write entries are stepped over here and matched separately after the step, so the order of
  // reads relative to writes is not compared.
  while (m->next_read < m->expected_ports.size() && m->expected_ports[m->next_read].write)
    m->next_read++;
  // The callback cannot stop the instruction, so it supplies 0xFF and leaves a message for
  // RunZ80Case to return later.
  if (m->next_read == m->expected_ports.size())
  {
    if (m->port_error.empty())
      m->port_error = "unexpected port read from " + std::to_string(port);
    return 0xFF;
  }
  const PortAccess& access = m->expected_ports[m->next_read++];
  // A read from the wrong port still uses up its record and gets the recorded value, so later
  // reads stay in line with theirs. Only the first error is kept.
  if (access.port != port && m->port_error.empty())
    m->port_error = Mismatch("port read address", access.port, port);
  return access.value;
}

void WritePort(void* user, u16 port, u8 value)
{
  static_cast<Machine*>(user)->writes.push_back({port, value, true});
}

// Ties a JSON name to a getter and a setter, so that loading and comparing run over the same
// table. Plain function pointers are enough because the lambdas capture nothing.
struct Field
{
  const char* name;
  unsigned long long (*get)(const Z80Core::Context&);
  void (*set)(Z80Core::Context&, unsigned long long);
};

// The getter and setter arguments are expressions that use the lambda parameters `c` and `v` by
// name. An argument with a comma outside parentheses would be split by the preprocessor, which is
// why the setter of "af_" is wrapped in a pair of them.
#define Z80_FIELD(name, getter, setter)                                                                                \
  Field                                                                                                                \
  {                                                                                                                    \
    name, [](const Z80Core::Context& c) -> unsigned long long { return getter; },                                      \
      [](Z80Core::Context& c, unsigned long long v) { setter; }                                                        \
  }

u8 Bit(bool set, u8 bit)
{
  return set ? bit : 0;
}

// The 8-bit halves replace only their own part of a pair, so their order does not matter: from bc
// = 0, "b" = 0x12 gives 0x1200 and "c" = 0x34 then gives 0x1234. For "af_" = 0x1234, a_alt gets
// 0x12 and f_alt 0x34. The three status entries change one bit and keep the others. Table order is
// also the order of comparison, so a wrong PC is reported before anything else.
const std::array<Field, 25> s_fields = {{
  Z80_FIELD("pc", c.pc, c.pc = static_cast<u16>(v)),
  Z80_FIELD("sp", c.sp, c.sp = static_cast<u16>(v)),
  Z80_FIELD("a", c.a, c.a = static_cast<u8>(v)),
  Z80_FIELD("f", c.f, c.f = static_cast<u8>(v)),
  Z80_FIELD("b", c.bc >> 8, c.bc = static_cast<u16>((c.bc & 0xFF) | (v << 8))),
  Z80_FIELD("c", c.bc & 0xFF, c.bc = static_cast<u16>((c.bc & 0xFF00) | v)),
  Z80_FIELD("d", c.de >> 8, c.de = static_cast<u16>((c.de & 0xFF) | (v << 8))),
  Z80_FIELD("e", c.de & 0xFF, c.de = static_cast<u16>((c.de & 0xFF00) | v)),
  Z80_FIELD("h", c.hl >> 8, c.hl = static_cast<u16>((c.hl & 0xFF) | (v << 8))),
  Z80_FIELD("l", c.hl & 0xFF, c.hl = static_cast<u16>((c.hl & 0xFF00) | v)),
  Z80_FIELD("i", c.i, c.i = static_cast<u8>(v)),
  Z80_FIELD("r", c.r, c.r = static_cast<u8>(v)),
  Z80_FIELD("ix", c.ix, c.ix = static_cast<u16>(v)),
  Z80_FIELD("iy", c.iy, c.iy = static_cast<u16>(v)),
  Z80_FIELD("wz", c.memptr, c.memptr = static_cast<u16>(v)),
  Z80_FIELD("af_", (c.a_alt << 8) | c.f_alt, (c.a_alt = static_cast<u8>(v >> 8), c.f_alt = static_cast<u8>(v))),
  Z80_FIELD("bc_", c.bc_alt, c.bc_alt = static_cast<u16>(v)),
  Z80_FIELD("de_", c.de_alt, c.de_alt = static_cast<u16>(v)),
  Z80_FIELD("hl_", c.hl_alt, c.hl_alt = static_cast<u16>(v)),
  Z80_FIELD("iff1", (c.status & Z80Core::STATUS_IFF1) ? 1 : 0,
            c.status = static_cast<u8>((c.status & ~Z80Core::STATUS_IFF1) | Bit(v != 0, Z80Core::STATUS_IFF1))),
  Z80_FIELD("iff2", (c.status & Z80Core::STATUS_IFF2) ? 1 : 0,
            c.status = static_cast<u8>((c.status & ~Z80Core::STATUS_IFF2) | Bit(v != 0, Z80Core::STATUS_IFF2))),
  Z80_FIELD("im", c.im, c.im = static_cast<u8>(v)),
  Z80_FIELD("ei", c.ei_delay, c.ei_delay = static_cast<u8>(v)),
  Z80_FIELD("q", c.q, c.q = static_cast<u8>(v)),
  // Not compared: "p" (set by LD A,I/R), which the core does not model as nothing in it reads the
  // value, and the bus activity of each clock in "cycles", of which the core models the count only.
  Z80_FIELD("halted", (c.status & Z80Core::STATUS_HALTED) ? 1 : 0,
            c.status = static_cast<u8>((c.status & ~Z80Core::STATUS_HALTED) | Bit(v != 0, Z80Core::STATUS_HALTED))),
}};

#undef Z80_FIELD

// Appends to `out` without clearing it, so a caller that reuses the vector must empty it first.
bool ReadRam(const JsonValue& state, std::vector<std::pair<u16, u8>>* out)
{
  return ForEachRamByte(state, [out](u32 address, u8 value) {
    out->emplace_back(static_cast<u16>(address), value);
    return true;
  });
}

} // namespace

std::string RunZ80Case(const JsonValue& test_case)
{
  const JsonValue* initial = test_case.Find("initial");
  const JsonValue* final_state = test_case.Find("final");
  const JsonValue* cycles = test_case.Find("cycles");
  if (!initial || !final_state || !cycles)
    return "malformed case";

  Machine machine;
  Z80Core::Context ctx;
  ctx.read_memory = &ReadMemory;
  ctx.write_memory = &WriteMemory;
  ctx.read_port = &ReadPort;
  ctx.write_port = &WritePort;
  ctx.user = &machine;
  // Must come before the register loop, which would otherwise have its values reset. Registers the
  // case does not list keep what Reset gives them.
  Z80Core::Reset(&ctx);

  for (const Field& field : s_fields)
  {
    unsigned long long value;
    if (GetNumber(*initial, field.name, &value))
      field.set(ctx, value);
  }
  std::vector<std::pair<u16, u8>> ram;
  if (!ReadRam(*initial, &ram))
    return "malformed initial ram";
  for (const auto& [address, value] : ram)
    machine.memory[address] = value;
  if (const JsonValue* ports = test_case.Find("ports"))
  {
    for (const JsonValue& entry : ports->items)
    {
      // Each entry is port, value and direction: [4660, 86, "w"] becomes a write of 0x56 to port
      // 0x1234. Any direction text other than "w" is taken as a read.
      if (entry.items.size() != 3)
        return "malformed ports";
      machine.expected_ports.push_back({static_cast<u16>(entry.items[0].number),
                                        static_cast<u8>(entry.items[1].number), entry.items[2].text == "w"});
    }
  }

  const u32 used = Z80Core::Step(&ctx);

  for (const Field& field : s_fields)
  {
    unsigned long long expected;
    if (GetNumber(*final_state, field.name, &expected) && field.get(ctx) != expected)
      return Mismatch(field.name, expected, field.get(ctx));
  }
  ram.clear();
  if (!ReadRam(*final_state, &ram))
    return "malformed final ram";
  for (const auto& [address, value] : ram)
  {
    if (machine.memory[address] != value)
      return Mismatch("ram[" + std::to_string(address) + "]", value, machine.memory[address]);
  }
  // Each entry of "cycles" stands for one clock, so the size of the array is the expected count.
  // Both the step's result and the context's own total have to equal it.
  if (used != cycles->items.size() || ctx.cycles != used)
    return Mismatch("cycles", cycles->items.size(), used);

  if (!machine.port_error.empty())
    return machine.port_error;
  // Entries before `next_read` were consumed or are writes, so a read from here on is one the core
  // never made.
  for (size_t i = machine.next_read; i < machine.expected_ports.size(); i++)
  {
    if (!machine.expected_ports[i].write)
      return "port read from " + std::to_string(machine.expected_ports[i].port) + " missing";
  }

  // The n-th recorded write is paired with the n-th write the core made. Too few are found inside
  // the loop, and too many by the comparison of the counts after it.
  size_t write_index = 0;
  for (const PortAccess& access : machine.expected_ports)
  {
    if (!access.write)
      continue;
    if (write_index >= machine.writes.size())
      return "port write to " + std::to_string(access.port) + " missing";
    const PortAccess& actual = machine.writes[write_index++];
    if (actual.port != access.port)
      return Mismatch("port write address", access.port, actual.port);
    if (actual.value != access.value)
      return Mismatch("port write value", access.value, actual.value);
  }
  if (write_index != machine.writes.size())
    return "unexpected port write";
  return {};
}

} // namespace CPUVectors
