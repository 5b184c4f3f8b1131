// One emulated frame of a game of 200 achievements with 1,000 conditions over a 2 MiB memory array:
// RCClient::DoFrame, reading through the client's peek and the read-memory callback, against
// rc_runtime_do_frame on the same definitions with a peek reading the array itself.
#include "core/achievements/achievements_client.h"

#include "achievements_bench_game.h"

#include <rcheevos/rc_runtime.h>

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Server = TestSupport::FakeAchievementsServer;
using namespace AchievementsBench;

// Both benchmarks evaluate the strings from Definition over this one array, which stays zeroed, so
// they differ in the path to the memory and the work around it. The client gets its definitions by
// logging in and loading a game from the fake server, the bare runtime by direct activation. Setup
// and teardown stay outside the timed loops.
std::vector<u8> s_memory(MEMORY_SIZE);

// Returns the number of bytes copied, with 0 for a range that leaves the array.
u32 ClientReadMemory(u32 address, u8* buffer, u32 num_bytes, RCClient::Client*)
{
  // The sum is made in 64 bits because a 32-bit one could wrap: 0xFFFFFFFF + 1 would become 0 and
  // pass the check.
  if (address + u64{num_bytes} > MEMORY_SIZE)
    return 0;
  // The constant sizes let the compiler turn each copy into a plain load; other lengths take the
  // general copy.
  switch (num_bytes)
  {
    case 1:
      *buffer = s_memory[address];
      return 1;
    case 2:
      std::memcpy(buffer, &s_memory[address], 2);
      return 2;
    case 4:
      std::memcpy(buffer, &s_memory[address], 4);
      return 4;
    default:
      std::memcpy(buffer, &s_memory[address], num_bytes);
      return num_bytes;
  }
}

unsigned DirectPeek(unsigned address, unsigned num_bytes, void*)
{
  if (address + u64{num_bytes} > MEMORY_SIZE)
    return 0;
  // Starts at zero because a 1 or 2 byte read fills only the low bytes on a little-endian host: 34
  // 12 gives 0x1234. num_bytes must not exceed the 4 bytes of value.
  u32 value = 0;
  std::memcpy(&value, &s_memory[address], num_bytes);
  return value;
}

void NoEvents(const rc_runtime_event_t*)
{
}

void BM_ClientDoFrame(benchmark::State& state)
{
  // Declared before the client and destroyed after it, since the client keeps a pointer to it as
  // userdata.
  Server server;
  AddBenchGame(server);

  RCClient::Client* client = RCClient::Create(&ClientReadMemory, &Server::DirectCall);
  RCClient::SetUserdata(client, &server);
  RCClient::BeginLoginWithToken(client, "bench", TOKEN, nullptr, nullptr);
  RCClient::BeginLoadGame(client, HASH, nullptr, nullptr);
  // Nothing is pumped or awaited between the requests and this check, so login and load must have
  // completed inside the Begin calls.
  if (!RCClient::IsGameLoaded(client))
  {
    state.SkipWithError("game did not load");
    RCClient::Destroy(client);
    return;
  }
  for (auto _ : state)
    RCClient::DoFrame(client);
  RCClient::Destroy(client);
}
BENCHMARK(BM_ClientDoFrame);

void BM_RuntimeDoFrame(benchmark::State& state)
{
  rc_runtime_t runtime;
  rc_runtime_init(&runtime);
  std::vector<std::string> definitions;
  for (u32 i = 0; i < ACHIEVEMENT_COUNT; i++)
    definitions.push_back(Definition(i));
  for (u32 i = 0; i < ACHIEVEMENT_COUNT; i++)
  {
    // The ids start at 1, as in AddBenchGame, so both benchmarks number the same definitions
    // alike.
    if (rc_runtime_activate_achievement(&runtime, i + 1, definitions[i].c_str(), nullptr, 0) != RC_OK)
    {
      state.SkipWithError("definition refused");
      rc_runtime_destroy(&runtime);
      return;
    }
  }
  for (auto _ : state)
    rc_runtime_do_frame(&runtime, &NoEvents, &DirectPeek, nullptr, nullptr);
  rc_runtime_destroy(&runtime);
}
BENCHMARK(BM_RuntimeDoFrame);

} // namespace

BENCHMARK_MAIN();
