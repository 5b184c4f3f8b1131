/*
 * Compiles cheat entries into expressions and runs them against guest memory. Runtime::SetCheats
 * builds and compiles one RuntimeEntry per cheat, then each FrameUpdate runs the Run script of
 * entries whose state is Run. SelectNextState and SelectPreviousState move an entry between off,
 * on and its parameter values, and run its On, Off and Change scripts on the way. The scripts of
 * an entry share its temp variables, parameter and argument index through one symbol table, and
 * their output records collect in the runtime until the next frame. MainCPUMemoryAccess, at the
 * end, maps expression reads and writes to the console's main CPU address space.
 */
#include "core/cheats/mame_cheats.h"

#include "core/cpu/cpu_core.h"
#include "core/cheats/guest_memory_bytes.h"

#include "common/error.h"

#include <fmt/format.h>

#include <utility>

namespace MAMECheats {

namespace {

// A hostile file could otherwise ask for billions of variables, each a symbol of its own.
constexpr u32 MAX_TEMP_VARIABLES = 256;

// Compile stops at the first script that fails, so this order decides which script's error is
// reported.
constexpr std::array<ScriptState, ScriptStateCount> COMPILE_ORDER = {ScriptState::Off, ScriptState::On,
                                                                     ScriptState::Run, ScriptState::Change};

// Adds up the hex digits with decimal weights, so 0x25 becomes 5 + 2 * 10 = 25. Digits above 9 are
// not rejected: 0x1A gives 10 + 10 = 20.
u64 FromBCD(u64 value)
{
  u64 result = 0;
  u64 multiplier = 1;
  for (; value != 0; value >>= 4, multiplier *= 10)
    result += (value & 0xF) * multiplier;
  return result;
}

// The inverse of FromBCD: 25 becomes 0x25. A u64 holds 16 such digits, so higher decimal digits
// are dropped and 10000000000000000 (17 digits) gives 0.
u64 ToBCD(u64 value)
{
  u64 result = 0;
  for (u32 digit = 0; digit < 16 && value != 0; digit++, value /= 10)
    result |= (value % 10) << (digit * 4);
  return result;
}

} // namespace

RuntimeEntry::Impl::Impl(Runtime* runtime, const PackageEntry& entry)
  : m_runtime(runtime), m_entry(entry), m_symbols(std::make_unique<ExpressionSymbolTable>())
{
}

// Sets m_compiled only after every present script has compiled. An early return may leave some
// scripts stored in m_scripts, but RunScript and the state functions test m_compiled first, so a
// half-compiled entry never runs.
void RuntimeEntry::Impl::Compile()
{
  if (!m_runtime || !m_runtime->m_memory)
  {
    m_compile_error = "MAME cheat runtime has no memory provider";
    return;
  }
  if (m_entry.temp_variables > MAX_TEMP_VARIABLES)
  {
    m_compile_error = fmt::format("Too many temp variables: {} (at most {})", m_entry.temp_variables,
                                  MAX_TEMP_VARIABLES);
    return;
  }

  // The vector must have its final size before RegisterSymbols, which hands out the address of
  // each element. Resizing it later would leave those symbols pointing at freed storage.
  m_temps.assign(m_entry.temp_variables, 0);
  RegisterSymbols();

  for (ScriptState state : COMPILE_ORDER)
  {
    const std::optional<Script>& script = m_entry.scripts[static_cast<size_t>(state)];
    if (!script)
      continue;
    CompiledScript compiled;
    compiled.slot = static_cast<u8>(state);
    if (!CompileScript(*script, &compiled))
      return;
    // Stored under the number of its state, which is how RunScript looks it up. A state without a
    // script leaves its slot empty, and running it then returns false.
    m_scripts[static_cast<size_t>(state)] = std::move(compiled);
  }
  m_compiled = true;
}

void RuntimeEntry::Impl::RegisterSymbols()
{
  // The getters capture pointers and not values, so an expression parsed once still sees the
  // current frame, argument index and parameter each time it runs. They also tie the table to this
  // Impl and its Runtime, neither of which may move while entries exist.
  m_symbols->AddSymbolValue("frame", [runtime = m_runtime]() { return runtime->m_frame; }, {});
  m_symbols->AddFunction("frombcd", 1, 1, [](u32, const u64* args) { return FromBCD(args[0]); });
  m_symbols->AddFunction("tobcd", 1, 1, [](u32, const u64* args) { return ToBCD(args[0]); });
  m_symbols->AddSymbolValue("argindex", [this]() { return m_argindex; }, {});
  // Scripts of one entry exchange data through these variables: what On stores in temp0, Run can
  // read in later frames. Other entries have their own set.
  for (size_t i = 0; i < m_temps.size(); i++)
    m_symbols->AddValue(fmt::format("temp{}", i), &m_temps[i]);
  if (m_entry.parameter)
    m_symbols->AddSymbolValue("param", [this]() { return m_param; }, {});
}

// Works in two passes. The first parses every condition, action and output argument. The second
// joins the entries into a single program, but only when all of them are actions. A script with an
// output entry is still valid and is left for RunScript to step through entry by entry.
bool RuntimeEntry::Impl::CompileScript(const Script& script, CompiledScript* out)
{
  ExpressionSymbolTable* symbols = m_symbols.get();
  ExpressionMemoryAccess* memory = m_runtime->m_memory;
  Error error;
  const auto parse = [&](Expression* expression, std::string_view text) {
    if (expression->Parse(text, &error))
      return true;
    m_compile_error = error.GetDescription();
    return false;
  };

  out->entries.reserve(script.entries.size());
  for (const ScriptEntry& source : script.entries)
  {
    CompiledScriptEntry& entry = out->entries.emplace_back();
    entry.type = source.type;
    entry.condition = Expression(symbols, memory);
    entry.action = Expression(symbols, memory);
    entry.format = source.format;
    entry.line = source.line;
    entry.alignment = source.alignment;
    // An entry without a condition keeps an expression with no root, which RunScript takes as "run
    // unconditionally".
    if (!source.condition.empty() && !parse(&entry.condition, source.condition))
      return false;

    if (source.type == ScriptEntryType::Output)
    {
      entry.arguments.reserve(source.arguments.size());
      for (const OutputArgument& argument : source.arguments)
      {
        CompiledOutputArgument& compiled = entry.arguments.emplace_back();
        compiled.expression = Expression(symbols, memory);
        compiled.count = argument.count;
        if (!parse(&compiled.expression, argument.expression))
          return false;
      }
    }
    else if (!parse(&entry.action, source.expression))
    {
      return false;
    }
  }

  std::vector<ExpressionProgram::ScriptStep> steps;
  steps.reserve(out->entries.size());
  for (const CompiledScriptEntry& entry : out->entries)
  {
    // One output entry is enough to leave out->program uncompiled, and then its memory does not
    // match in RunScript, which selects the entry loop.
    if (entry.type != ScriptEntryType::Action)
      return true;
    // The roots are taken only now, when all entries have been parsed, so the program sees the
    // finished trees in script order.
    steps.push_back({entry.condition.GetRoot(), entry.action.GetRoot()});
  }
  out->program.CompileScript(steps, memory);
  return true;
}

// Keeps the first error only. A Run script that fails in each frame would otherwise replace the
// message that shows where the trouble began.
void RuntimeEntry::Impl::RecordError(const ExpressionError& error)
{
  if (!m_runtime_error.empty())
    return;
  Error message;
  Expression::GetErrorString(&message, error);
  m_runtime_error = message.GetDescription();
}

RuntimeEntry::RuntimeEntry(Runtime* runtime, const PackageEntry& entry) : m_impl(std::make_unique<Impl>(runtime, entry))
{
}

RuntimeEntry::~RuntimeEntry() = default;

// A cheat that can be left on: either it has a Run script, or it has both On and Off. On by itself
// is a one-shot instead.
bool RuntimeEntry::IsSwitchablePlainCheat() const
{
  return !HasParameter() &&
         (HasScript(ScriptState::Run) || (HasScript(ScriptState::On) && HasScript(ScriptState::Off)));
}

bool RuntimeEntry::IsOneShotPlainCheat() const
{
  return !HasParameter() && HasScript(ScriptState::On) && !HasScript(ScriptState::Run) &&
         !HasScript(ScriptState::Off);
}

// Unlike the plain one-shot, this does not ask for an On script: a parameter with neither Run nor
// Off is enough. ValueChanged uses it to hold back the Change script.
bool RuntimeEntry::IsOneShotParameterCheat() const
{
  return HasParameter() && !HasScript(ScriptState::Run) && !HasScript(ScriptState::Off);
}

// For scripts run outside the frame loop, such as On, Off and Change. It fetches the direct memory
// view itself, while FrameUpdate fetches one view and passes it to all entries.
bool RuntimeEntry::RunScript(ScriptState state)
{
  ExpressionMemoryAccess* memory = m_impl->m_runtime ? m_impl->m_runtime->m_memory : nullptr;
  return RunScript(state, memory ? memory->GetDirectMemory() : DirectMemory());
}

// Returns false when nothing ran: the entry is not compiled, the runtime is disabled, or the
// script is missing or empty. Errors do not stop the script; they are recorded and execution goes
// on with the next entry.
bool RuntimeEntry::RunScript(ScriptState state, const DirectMemory& direct)
{
  Impl& impl = *m_impl;
  const std::optional<CompiledScript>& script = impl.m_scripts[static_cast<size_t>(state)];
  // m_compiled has to be tested first. Compile sets it only with a non-null runtime, which is what
  // allows the following m_enabled access.
  if (!impl.m_compiled || !impl.m_runtime->m_enabled || !script || script->entries.empty())
    return false;

  Runtime& runtime = *impl.m_runtime;
  ExpressionMemoryAccess* memory = runtime.m_memory;
  // The joined program is used only with the memory object it was compiled for. Scripts with
  // output entries have no such program and take the loop below.
  if (memory && memory == script->program.GetMemory())
  {
    ExpressionError error;
    const bool result = script->program.Execute(memory, direct, error) != 0;
    if (error.set)
      impl.RecordError(error);
    return result;
  }

  bool result = false;
  for (const CompiledScriptEntry& entry : script->entries)
  {
    if (entry.condition.GetRoot())
    {
      ExpressionError error;
      const u64 value = entry.condition.Execute(memory, direct, error);
      // A condition that fails to evaluate counts as not met, so its entry is skipped and the
      // later ones still get their turn.
      if (error.set)
      {
        impl.RecordError(error);
        continue;
      }
      if (value == 0)
        continue;
    }

    if (entry.type == ScriptEntryType::Action)
    {
      if (!entry.action.GetRoot())
      {
        result = true;
        continue;
      }
      ExpressionError error;
      entry.action.Execute(memory, direct, error);
      if (error.set)
        impl.RecordError(error);
      else
        result = true;
      continue;
    }

    OutputRecord& record = runtime.m_outputs.emplace_back();
    record.format = entry.format;
    record.line = entry.line;
    record.alignment = entry.alignment;
    for (const CompiledOutputArgument& argument : entry.arguments)
    {
      // Evaluates the argument count times with argindex running from 0. Arguments with counts 3
      // and 2 give five values, with argindex 0, 1, 2, 0, 1. The limit applies to the whole
      // record, so values past MaxOutputArguments are not evaluated at all.
      for (impl.m_argindex = 0; record.value_count < MaxOutputArguments && impl.m_argindex < argument.count;
           impl.m_argindex++)
      {
        u64 value = 0;
        if (argument.expression.GetRoot())
        {
          ExpressionError error;
          value = argument.expression.Execute(memory, direct, error);
          if (error.set)
          {
            impl.RecordError(error);
            // A failed argument still takes its place as 0, so that the values after it stay lined
            // up with the format.
            value = 0;
          }
        }
        record.values[record.value_count++] = value;
      }
    }
    result = true;
  }
  return result;
}

Runtime::Runtime() = default;
Runtime::~Runtime() = default;

// Replaces all cheats. m_memory must be set before Compile, which refuses to work without it.
// Entries that fail to compile are kept too, in the order given, so they can still report their
// error.
void Runtime::SetCheats(std::vector<PackageEntry> cheats, ExpressionMemoryAccess* memory)
{
  Clear();
  m_memory = memory;
  m_entries.reserve(cheats.size());
  for (const PackageEntry& cheat : cheats)
  {
    auto entry = std::make_unique<RuntimeEntry>(this, cheat);
    entry->GetImpl().Compile();
    m_entries.push_back(std::move(entry));
  }
}

// Also sets the frame counter back to 0 and enables the runtime again, so loading new cheats
// through SetCheats undoes an earlier disable.
void Runtime::Clear()
{
  m_entries.clear();
  m_outputs.clear();
  m_memory = nullptr;
  m_frame = 0;
  m_enabled = true;
}

// Outputs live for one frame: records added by scripts since the last update, On and Change
// scripts included, are dropped here. While the runtime is disabled, RunScript does nothing but
// the frame counter still advances.
void Runtime::FrameUpdate()
{
  m_outputs.clear();
  const DirectMemory direct = m_memory ? m_memory->GetDirectMemory() : DirectMemory();
  for (const std::unique_ptr<RuntimeEntry>& entry : m_entries)
  {
    const RuntimeEntry::Impl& impl = entry->GetImpl();
    if (impl.m_compiled && impl.m_state == ScriptState::Run)
      entry->RunScript(ScriptState::Run, direct);
  }
  // Counted after the scripts, so the first update sees frame 0.
  m_frame++;
}

namespace {

// Any switch also clears m_activation, as ValueChanged does.
void SetState(RuntimeEntry::Impl& impl, ScriptState state)
{
  impl.m_state = state;
  impl.m_activation = 0;
}

// An entry that is on rests in state Run; On names only the script run once at the switch. The
// state is set first, so it already reads Run while that script executes.
void SwitchOn(RuntimeEntry& entry)
{
  SetState(entry.GetImpl(), ScriptState::Run);
  entry.RunScript(ScriptState::On);
}

bool SwitchOff(RuntimeEntry& entry)
{
  SetState(entry.GetImpl(), ScriptState::Off);
  entry.RunScript(ScriptState::Off);
  return true;
}

// After a value change: one-shot parameter cheats run their Change script only when activated.
bool ValueChanged(RuntimeEntry& entry)
{
  entry.GetImpl().m_activation = 0;
  if (!entry.IsOneShotParameterCheat())
    entry.RunScript(ScriptState::Change);
  return true;
}

// With an item list, min is ignored and the first item is the starting value.
u64 FirstValue(const Parameter& parameter)
{
  return parameter.items.empty() ? parameter.min.value : parameter.items.front().value.value;
}

// Index of the first item holding the value, or the item count.
size_t FindItem(const Parameter& parameter, u64 value)
{
  size_t index = 0;
  while (index < parameter.items.size() && parameter.items[index].value.value != value)
    index++;
  return index;
}

} // namespace

// Steps a plain cheat from off to on, or a parameter cheat from off to its first value and then
// upwards. With min 0, max 10 and step 4 the values are 0, 4, 8, 10. Returns true only when the
// state or value changed.
bool SelectNextState(RuntimeEntry& entry)
{
  RuntimeEntry::Impl& impl = entry.GetImpl();
  if (!impl.m_compiled)
    return false;

  if (!entry.HasParameter())
  {
    if (!entry.IsSwitchablePlainCheat() || impl.m_state == ScriptState::Run)
      return false;
    SwitchOn(entry);
    return true;
  }

  const Parameter& parameter = *impl.m_entry.parameter;
  if (impl.m_state == ScriptState::Off)
  {
    // The On script runs before the parameter gets its first value; the Change script that
    // ValueChanged may run comes after and sees it.
    SwitchOn(entry);
    impl.m_param = FirstValue(parameter);
    return ValueChanged(entry);
  }

  u64 new_value;
  if (parameter.items.empty())
  {
    const u64 max = parameter.max.value;
    const u64 step = parameter.step.value;
    // A step of 0 goes straight to max. The first test also keeps max - m_param from wrapping, and
    // comparing the step with that distance avoids an overflowing sum: at 8 with step 4, the
    // distance to 10 is 2, so the result is 10.
    if (impl.m_param >= max || step == 0)
      new_value = max;
    else
      new_value = (step > max - impl.m_param) ? max : impl.m_param + step;
  }
  else
  {
    const size_t index = FindItem(parameter, impl.m_param);
    // Covers the last item and also a value that is not in the list, for which FindItem returns
    // the item count.
    if (index + 1 >= parameter.items.size())
      return false;
    new_value = parameter.items[index + 1].value.value;
  }

  // At max the new value equals the old one, so no script runs and the caller learns that nothing
  // moved.
  if (std::exchange(impl.m_param, new_value) == new_value)
    return false;
  return ValueChanged(entry);
}

// The reverse of SelectNextState: going back from the first value switches the entry off.
bool SelectPreviousState(RuntimeEntry& entry)
{
  RuntimeEntry::Impl& impl = entry.GetImpl();
  if (!impl.m_compiled)
    return false;

  if (!entry.HasParameter())
  {
    if (!entry.IsSwitchablePlainCheat() || impl.m_state == ScriptState::Off)
      return false;
    return SwitchOff(entry);
  }

  const Parameter& parameter = *impl.m_entry.parameter;
  if (impl.m_param == FirstValue(parameter))
  {
    if (impl.m_state == ScriptState::Off)
      return false;
    return SwitchOff(entry);
  }

  u64 new_value;
  if (parameter.items.empty())
  {
    // The same as "below min + step", without the sum wrapping around.
    const u64 min = parameter.min.value;
    const u64 step = parameter.step.value;
    // With min 0 and step 4, 10 goes to 6, 2 and 0. The way down from a clamped max therefore does
    // not retrace the 8 and 4 of the way up.
    new_value = (impl.m_param < min || impl.m_param - min < step) ? min : impl.m_param - step;
  }
  else
  {
    const size_t index = FindItem(parameter, impl.m_param);
    if (index == 0)
      return false;
    // For a value not in the list the index is the item count, so this picks the last item.
    new_value = parameter.items[index - 1].value.value;
  }

  if (std::exchange(impl.m_param, new_value) == new_value)
    return false;
  // Reached by an entry that is off while its parameter differs from the first value. m_param is
  // already updated, so the On script sees the new value.
  if (impl.m_state != ScriptState::Run)
    SwitchOn(entry);
  return ValueChanged(entry);
}

// --- Main CPU memory -------------------------------------------------------------------------------

namespace {

constexpr std::string_view MAIN_CPU_NAME = "maincpu";

bool IsMainCPUSpace(std::string_view name, u8 space)
{
  return name == MAIN_CPU_NAME && space == 0;
}

// Size 8 needs its own case, because shifting a 64-bit value by 64 is undefined. Size 2 gives
// 0xFFFF.
constexpr u64 AllOnes(u32 size)
{
  return (size >= 8) ? ~u64{0} : ((u64{1} << (size * 8)) - 1);
}

} // namespace

MainCPUMemoryAccess::~MainCPUMemoryAccess() = default;

// Aligned RAM items, what running cheats touch every frame, are read and written in place with the
// safe accesses' rules; everything else goes through the byte map or the safe accesses.

bool MainCPUMemoryAccess::IsValidSpace(std::string_view name, u8 space)
{
  return IsMainCPUSpace(name, space);
}

// Whatever cannot be read comes back as all ones of the requested width, including a wrong space
// or an odd size, so a failed read does not raise an error here.
u64 MainCPUMemoryAccess::Read(std::string_view name, u8 space, u32 address, u32 size, bool)
{
  if (!IsMainCPUSpace(name, space))
    return AllOnes(size);

  switch (size)
  {
    case 1:
    {
      u8 value;
      return GuestMemory::ReadRAMInPlace(address, &value) ? value : GuestMemory::ReadByte(address, 0xFF);
    }
    case 2:
    {
      u16 value;
      return (GuestMemory::ReadRAMInPlace(address, &value) || CPU::SafeReadMemoryHalfWord(address, &value)) ?
               value :
               AllOnes(2);
    }
    case 4:
    {
      u32 value;
      return (GuestMemory::ReadRAMInPlace(address, &value) || CPU::SafeReadMemoryWord(address, &value)) ?
               value :
               AllOnes(4);
    }
    case 8:
    {
      // Eight bytes are read as two words, the lower address holding the low half. If either read
      // fails, the whole value is all ones and not a mix.
      u32 low, high;
      if (!CPU::SafeReadMemoryWord(address, &low) || !CPU::SafeReadMemoryWord(address + 4, &high))
        return AllOnes(8);
      return static_cast<u64>(low) | (static_cast<u64>(high) << 32);
    }
    default:
      return AllOnes(size);
  }
}

bool MainCPUMemoryAccess::ServesInPlace(std::string_view name, u8 space)
{
  return IsMainCPUSpace(name, space);
}

// Taken anew for each frame or single script run, so that the RAM base and masks are the ones the
// bus uses at that moment.
DirectMemory MainCPUMemoryAccess::GetDirectMemory()
{
  return DirectMemory{.base = Bus::g_unprotected_ram_base,
                      .changed = &GuestMemory::RAMChanged,
                      .address_mask = GuestMemory::PHYSICAL_MASK,
                      .end = Bus::g_ram_mirror_end,
                      .offset_mask = Bus::g_ram_address_mask,
                      .segments = GuestMemory::SERVED_SEGMENTS};
}

// The value is cut to the item size, so writing 0x1FF as a byte stores 0xFF. Writes to another
// space or with an unsupported size are dropped silently.
void MainCPUMemoryAccess::Write(std::string_view name, u8 space, u32 address, u32 size, u64 value, bool)
{
  if (!IsMainCPUSpace(name, space))
    return;

  switch (size)
  {
    case 1:
      if (!GuestMemory::WriteRAMInPlace(address, static_cast<u8>(value)))
        GuestMemory::WriteByte(address, static_cast<u8>(value));
      break;
    case 2:
      if (!GuestMemory::WriteRAMInPlace(address, static_cast<u16>(value)))
        CPU::SafeWriteMemoryHalfWord(address, static_cast<u16>(value));
      break;
    case 4:
      if (!GuestMemory::WriteRAMInPlace(address, static_cast<u32>(value)))
        CPU::SafeWriteMemoryWord(address, static_cast<u32>(value));
      break;
    case 8:
      CPU::SafeWriteMemoryWord(address, static_cast<u32>(value));
      CPU::SafeWriteMemoryWord(address + 4, static_cast<u32>(value >> 32));
      break;
    default:
      break;
  }
}

} // namespace MAMECheats
