// Save-state serializer throughput on a machine-sized state of 5 MiB: big memories
// as blocks and word arrays, plus many small device registers between markers.
#include "common/state_wrapper.h"

#include <benchmark/benchmark.h>

#include <array>
#include <vector>

namespace {

constexpr u32 VERSION = 73;

struct Device
{
  std::array<u32, 32> registers{};
  u64 counter = 0;
  u16 control = 0;
  u8 mode = 0;
  bool irq = false;

  // One function both saves and loads, so the order and width of these calls are the format. The
  // values come to 140 bytes per device, markers aside.
  void DoState(StateWrapper& sw)
  {
    sw.DoMarker("Device");
    sw.DoArray(registers.data(), registers.size());
    sw.Do(&counter);
    sw.DoWord(&control);
    sw.DoByte(&mode);
    sw.DoBool(&irq);
  }
};

struct Machine
{
  std::vector<u8> ram = std::vector<u8>(2 * 1024 * 1024, 0x11);
  std::vector<u16> vram = std::vector<u16>(1024 * 512, 0x2222);
  std::vector<u8> spu_ram = std::vector<u8>(512 * 1024, 0x33);
  // 1,488 KiB brings the four memories to 5,072 KiB. The 256 devices add 35 KiB, which leaves
  // about 13 KiB below 5 MiB for the markers.
  std::vector<u8> board_ram = std::vector<u8>(1536 * 1024 - 48 * 1024, 0x44);
  std::vector<Device> devices = std::vector<Device>(256);

  // The vectors are sized beforehand and their lengths are not stored, so a reading machine needs
  // the same sizes as the writing one. Errors are looked at once, after the last device.
  bool DoState(StateWrapper& sw)
  {
    sw.DoMarker("RAM");
    sw.DoBytes(ram.data(), ram.size());
    sw.DoMarker("VRAM");
    sw.DoWordArray(vram.data(), vram.size());
    sw.DoMarker("SPU");
    sw.DoByteArray(spu_ram.data(), spu_ram.size());
    sw.DoMarker("Board");
    sw.DoBytes(board_ram.data(), board_ram.size());
    for (Device& device : devices)
      device.DoState(sw);
    return !sw.HasError();
  }
};

void StateWrapperWrite(benchmark::State& state)
{
  Machine machine;
  // A MiB more than the state needs; growing Machine past 6 MiB makes the write benchmark skip
  // with an error.
  std::vector<u8> buffer(6 * 1024 * 1024);
  u64 size = 0;
  for (auto _ : state)
  {
    // A new wrapper per iteration starts again at the front of the buffer, so each pass overwrites
    // the last and `size` stays the length of one state.
    StateWrapper sw(buffer.data(), buffer.size(), StateWrapper::Mode::Write, VERSION);
    if (!machine.DoState(sw))
      state.SkipWithError("state did not fit");
    size = sw.GetPosition();
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
  state.counters["state_bytes"] = static_cast<double>(size);
}

void StateWrapperRead(benchmark::State& state)
{
  Machine machine;
  std::vector<u8> buffer(6 * 1024 * 1024);
  // The state to load is written once, outside the timed loop, with the VERSION the reader passes.
  StateWrapper writer(buffer.data(), buffer.size(), StateWrapper::Mode::Write, VERSION);
  machine.DoState(writer);
  const u64 size = writer.GetPosition();
  for (auto _ : state)
  {
    // The reader is given the written length, not the buffer's 6 MiB, so its limit is the end of
    // the real data.
    StateWrapper sw(buffer.data(), size, StateWrapper::Mode::Read, VERSION);
    // Loads into the machine that was saved, so the memories get back the values they already hold
    // and every iteration does the same work.
    if (!machine.DoState(sw))
      state.SkipWithError("state did not load");
    benchmark::DoNotOptimize(machine.ram.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

} // namespace

BENCHMARK(StateWrapperWrite)->Unit(benchmark::kMicrosecond);
BENCHMARK(StateWrapperRead)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
