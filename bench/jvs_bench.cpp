// A System 12 style JVS poll (switches, coins, two analog channels) through the device chain and
// through the FCA-1, in replies per second and against one poll per 60 Hz frame.
#include "core/arcade/jvs.h"
#include "core/arcade/namco_system12/namco_system12_fca1.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

std::vector<u8> PollFrame(u8 address)
{
  std::vector<u8> frame = {address, 0x00, 0x20, 0x01, 0x02, 0x21, 0x02, 0x22, 0x02};
  // Set before the checksum is summed, since the sum covers it. The 9 bytes so far give 8: the 7
  // request bytes plus the checksum still to come.
  frame[1] = static_cast<u8>(frame.size() - 1);
  u8 sum = 0;
  for (const u8 value : frame)
    sum += value;
  // The sum wraps at 8 bits: address 0x02 gives 0x74, while 0xFF adds up to 0x171 and leaves 0x71.
  frame.push_back(sum);
  return frame;
}

void SetCounters(benchmark::State& state)
{
  const double replies = static_cast<double>(state.iterations());
  state.counters["replies_per_s"] = benchmark::Counter(replies, benchmark::Counter::kIsRate);
  // One iteration counts as one reply, so 6,000 replies a second show as 100.
  state.counters["x_60hz_polls"] = benchmark::Counter(replies / 60.0, benchmark::Counter::kIsRate);
}

void BM_ChainPoll(benchmark::State& state)
{
  Arcade::JVS::NamcoEMIO102 io;
  Arcade::JVS::NamcoEMPri101 printer;
  Arcade::JVS::DeviceChain chain;
  chain.AddNode(&io);
  chain.AddNode(&printer);
  // Two broadcasts hand out addresses 1 and 2 before the timing starts, and the poll then goes to
  // address 2. Their last byte is the same wrapped sum: 0xFF + 0x03 + 0xF1 + 0x01 = 0x1F4, kept as
  // 0xF4.
  chain.ProcessFrame(std::vector<u8>{0xFF, 0x03, 0xF1, 0x01, 0xF4});
  chain.ProcessFrame(std::vector<u8>{0xFF, 0x03, 0xF1, 0x02, 0xF5});
  const std::vector<u8> frame = PollFrame(0x02);
  for (auto _ : state)
    benchmark::DoNotOptimize(chain.ProcessFrame(frame));
  SetCounters(state);
}
BENCHMARK(BM_ChainPoll);

void BM_FCA1Poll(benchmark::State& state)
{
  NamcoSystem12::FCA1::State fca1;
  // Polled at the broadcast address, with no address assignment first.
  const std::vector<u8> frame = PollFrame(0xFF);
  for (auto _ : state)
    benchmark::DoNotOptimize(NamcoSystem12::FCA1::ProcessPacket(fca1, frame));
  SetCounters(state);
}
BENCHMARK(BM_FCA1Poll);

} // namespace

BENCHMARK_MAIN();
