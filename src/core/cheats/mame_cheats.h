// The cheats of the running game: each parsed cheat compiled into expressions over its own symbols,
// its state and parameter value, and the scripts run when the user changes them and once per frame.
// Everything here runs on the emulation thread.
#pragma once

#include "core/cheats/mame_cheats_expression.h"
#include "core/cheats/mame_cheats_file.h"

#include "common/types.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace MAMECheats {

class Runtime;

struct CompiledOutputArgument
{
  Expression expression{nullptr, nullptr};
  u32 count = 1;
};

struct CompiledScriptEntry
{
  ScriptEntryType type = ScriptEntryType::Action;
  Expression condition{nullptr, nullptr};
  Expression action{nullptr, nullptr}; // never parsed for outputs
  std::string format;
  s32 line = 0;
  OutputAlignment alignment = OutputAlignment::Left;
  std::vector<CompiledOutputArgument> arguments;
};

struct CompiledScript
{
  u8 slot = 0;
  std::vector<CompiledScriptEntry> entries;
  // Every entry as one program, when the script has no output entries.
  ExpressionProgram program;
};

// One line a running cheat asks to show this frame. The format views the compiled entry's text,
// which lives as long as the runtime, so collecting a line allocates nothing.
struct OutputRecord
{
  std::string_view format;
  s32 line = 0;
  OutputAlignment alignment = OutputAlignment::Left;
  std::array<u64, MaxOutputArguments> values = {};
  u32 value_count = 0;
};

class RuntimeEntry
{
public:
  struct Impl
  {
    Impl(Runtime* runtime, const PackageEntry& entry);

    // Parses every script into expressions over the entry's own symbols.
    void Compile();

    Runtime* m_runtime;
    PackageEntry m_entry;
    std::unique_ptr<ExpressionSymbolTable> m_symbols;
    std::array<std::optional<CompiledScript>, ScriptStateCount> m_scripts;
    std::vector<u64> m_temps; // sized once: the temp symbols point at its elements
    u64 m_param = 0;
    u64 m_argindex = 0;
    ScriptState m_state = ScriptState::Off;
    u8 m_activation = 0; // last one-shot activation: 0 none, 1 a script entry ran, 2 nothing ran
    bool m_compiled = false;
    std::string m_compile_error;
    std::string m_runtime_error; // the first error met while running

  private:
    void RegisterSymbols();
    bool CompileScript(const Script& script, CompiledScript* out);
    void RecordError(const ExpressionError& error);
    friend class RuntimeEntry;
  };

  RuntimeEntry(Runtime* runtime, const PackageEntry& entry);
  ~RuntimeEntry();

  RuntimeEntry(const RuntimeEntry&) = delete;
  RuntimeEntry& operator=(const RuntimeEntry&) = delete;

  // True when at least one action or output of the script took effect.
  bool RunScript(ScriptState state);
  // The same with the provider's in-place bytes already fetched (once a frame).
  bool RunScript(ScriptState state, const DirectMemory& direct);

  Impl& GetImpl() { return *m_impl; }
  const Impl& GetImpl() const { return *m_impl; }

  bool HasParameter() const { return m_impl->m_entry.parameter.has_value(); }
  bool HasScript(ScriptState state) const { return m_impl->m_entry.scripts[static_cast<size_t>(state)].has_value(); }
  // No parameter, and a Run script or both On and Off.
  bool IsSwitchablePlainCheat() const;
  // No parameter, an On script, neither Run nor Off.
  bool IsOneShotPlainCheat() const;
  // A parameter, neither Run nor Off: its Change script runs only on activation.
  bool IsOneShotParameterCheat() const;

private:
  std::unique_ptr<Impl> m_impl;
};

class Runtime
{
public:
  Runtime();
  ~Runtime();

  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Replaces every entry; each cheat is compiled, and kept whether or not it compiled.
  void SetCheats(std::vector<PackageEntry> cheats, ExpressionMemoryAccess* memory);
  void Clear();

  // Empties the output lines, runs the Run script of every running cheat, then counts the frame.
  void FrameUpdate();

  ExpressionMemoryAccess* m_memory = nullptr;
  std::vector<std::unique_ptr<RuntimeEntry>> m_entries;
  std::vector<OutputRecord> m_outputs;
  u64 m_frame = 0;
  bool m_enabled = true;
};

// True when the cheat was switched on or its value changed.
bool SelectNextState(RuntimeEntry& entry);
// True when the cheat was switched off or its value changed.
bool SelectPreviousState(RuntimeEntry& entry);

// The main CPU's memory as the console's address map shows it, through non-faulting accesses:
// only "maincpu" and the program space are served.
class MainCPUMemoryAccess final : public ExpressionMemoryAccess
{
public:
  ~MainCPUMemoryAccess() override;
  bool IsValidSpace(std::string_view name, u8 space) override;
  u64 Read(std::string_view name, u8 space, u32 address, u32 size, bool at_form) override;
  void Write(std::string_view name, u8 space, u32 address, u32 size, u64 value, bool at_form) override;
  // Main RAM with its mirrors, as Read and Write serve its aligned items.
  bool ServesInPlace(std::string_view name, u8 space) override;
  DirectMemory GetDirectMemory() override;
};

} // namespace MAMECheats
