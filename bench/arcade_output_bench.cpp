// What a board's output write costs the emulation thread: SetValue over 200 registered outputs
// with the TCP transport on and one client reading the lines, against one uncontended mutex lock
// and unlock. "x_mutex" is the cost of one call in mutex round trips.
#include "mutex_baseline.h"

#include "core/arcade_output_private.h"
#include "core/settings.h"

#include "common/log.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <chrono>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr u32 OUTPUT_COUNT = 200;

double MutexRoundTripNs()
{
  static const double ns = [] {
    std::mutex mutex;
    constexpr int ROUNDS = 5'000'000;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < ROUNDS; i++)
    {
      mutex.lock();
      benchmark::ClobberMemory();
      mutex.unlock();
    }
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / ROUNDS;
  }();
  return ns;
}

// The registry with the TCP transport listening on a free loopback port and one client reading
// everything it is sent until the transport closes the connection.
class Cabinet
{
public:
  Cabinet()
  {
    // The program's default level: the registry's Dev lines are not formatted.
    Log::SetLogLevel(LOGLEVEL::Info);
    g_settings.arcade_output_enabled = true;
    g_settings.arcade_output_protocol = ArcadeOutputProtocol::TCP;
    g_settings.arcade_output_allow_remote_clients = false;
    Arcade::Output::NetworkTransport::SetPortForTest(0);
    Arcade::Output::Initialize("bam2", "zn1");
    const std::string address = Arcade::Output::NetworkTransport::GetListenAddressForTest();
    const u16 port = static_cast<u16>(std::stoi(address.substr(address.rfind(':') + 1)));

    m_client = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connect(m_client, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    m_reader = std::thread([fd = m_client] {
      char buffer[65536];
      while (recv(fd, buffer, sizeof(buffer), 0) > 0)
      {
      }
    });

    for (u32 i = 0; i < OUTPUT_COUNT; i++)
    {
      m_names.push_back("lamp" + std::to_string(i));
      Arcade::Output::SetValue(m_names.back(), 0, "Benchmark I/O board");
    }
  }

  ~Cabinet()
  {
    Arcade::Output::Shutdown();
    m_reader.join();
    close(m_client);
  }

  const std::string& Name(u32 i) const { return m_names[i % OUTPUT_COUNT]; }

private:
  int m_client = -1;
  std::thread m_reader;
  std::vector<std::string> m_names;
};

template<bool Changed>
void BM_SetValue(benchmark::State& state)
{
  Cabinet cabinet;
  // Changed: every call flips its output, sweeping all of them in turn.
  u32 i = 0;
  s32 value = Changed ? 1 : 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state)
  {
    Arcade::Output::SetValue(cabinet.Name(i), value, {});
    if (++i % OUTPUT_COUNT == 0 && Changed)
      value ^= 1;
  }
  const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
                    static_cast<double>(state.iterations());
  state.counters["x_mutex"] = ns / MutexRoundTripNs();
}
BENCHMARK(BM_SetValue<false>)->Name("BM_SetValueUnchanged");
BENCHMARK(BM_SetValue<true>)->Name("BM_SetValueChanged");

} // namespace

BENCHMARK_MAIN();
