// The cabinet links on loopback: a G-Net doorbell to the delivery of the record in a board (through a
// cabinet 1 written here, which relays the frame back as another cabinet's), the frames one G-Net
// transport takes in and delivers, and the data messages the cabinet link transport relays through
// cabinet 1.
#include "core/arcade/cabinet_link.h"
#include "core/arcade/sony_zn/sony_zn_daughterboards.h"
#include "core/cpu/cpu_core.h"
#include "core/interrupt_controller.h"
#include "core/settings.h"
#include "core/system.h"
#include "core/timing_event.h"

#include "common/log.h"
#include "common/sockets.h"

#include "support/link_peer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace {

namespace GNet = SonyZN::TaitoGNetComm;
using Clock = std::chrono::steady_clock;

constexpr u32 DPRAM = 0x600000;
constexpr u32 FRAME = 460;

void Poll()
{
  if (SocketMultiplexer* multiplexer = System::GetSocketMultiplexer())
    multiplexer->PollEventsWithTimeout(0);
}

u16 Half(u32 offset)
{
  return static_cast<u16>(GNet::ReadDPRAM(2, DPRAM + offset));
}

void SetHalf(u32 offset, u16 value)
{
  GNet::WriteDPRAM(2, DPRAM + offset, value);
}

// A plain listener standing in for cabinet 1, and the board connected to it as `cabinet_id`.
class GNetLink
{
public:
  explicit GNetLink(u8 cabinet_id)
  {
    Log::SetLogLevel(LOGLEVEL::Warning);
    CPU::g_state = {};
    TimingEvents::Reset();
    InterruptController::Reset();
    m_listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    listen(m_listener, 1);
    getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size);
    g_settings.system_link_enabled = true;
    g_settings.system_link_cabinet_id = cabinet_id;
    g_settings.system_link_port = ntohs(address.sin_port);
    g_settings.system_link_server_address = "127.0.0.1";
    GNet::Attach(true);
    GNet::WriteDPRAM(2, 0x700000, 1);
    GNet::UpdateTransport();
    for (int i = 0; i < 100; i++)
      Poll();
    m_peer = accept(m_listener, nullptr, nullptr);
    const int on = 1;
    setsockopt(m_peer, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    for (int i = 0; i < 100; i++)
      Poll();
  }
  ~GNetLink()
  {
    GNet::Shutdown();
    close(m_peer);
    close(m_listener);
  }
  bool Read(u8* bytes, size_t count) const
  {
    size_t got = 0;
    while (got < count)
    {
      const ssize_t n = recv(m_peer, bytes + got, count - got, 0);
      if (n <= 0)
        return false;
      got += static_cast<size_t>(n);
    }
    return true;
  }
  bool Write(const u8* bytes, size_t count) const
  {
    return send(m_peer, bytes, count, MSG_NOSIGNAL) == static_cast<ssize_t>(count);
  }

private:
  int m_listener = -1;
  int m_peer = -1;
};

void ReportPercentiles(benchmark::State& state, std::vector<double>& micros)
{
  if (micros.empty())
    return;
  std::sort(micros.begin(), micros.end());
  state.counters["p50_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
  state.counters["frame_us"] = 1e6 / 60.0;
}

// Cabinet 2 rings; cabinet 1 (here) sends the frame back as cabinet 3's; the board delivers it.
void BM_GNetDoorbellToDelivery(benchmark::State& state)
{
  const GNetLink link(2);
  std::vector<double> micros;
  u8 frame[FRAME];
  u16 sequence = 0;
  for (auto _ : state)
  {
    const auto start = Clock::now();
    SetHalf(0x12 + 4 * 1, ++sequence); // B of cabinet 2 differs from A
    GNet::WriteDPRAM(1, DPRAM + 0x1FFE, 0);
    if (!link.Read(frame, FRAME))
    {
      state.SkipWithError("cabinet 1 lost the link");
      break;
    }
    frame[6] = 2;
    link.Write(frame, FRAME);
    const u16 before = Half(0x10 + 4 * 2);
    while (Half(0x10 + 4 * 2) == before)
      Poll();
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    SetHalf(0x12 + 4 * 2, Half(0x10 + 4 * 2)); // the game frees the slot
    GNet::ReadDPRAM(4, DPRAM + 0x1FFC);
  }
  ReportPercentiles(state, micros);
}
BENCHMARK(BM_GNetDoorbellToDelivery)->Iterations(20000)->UseRealTime();

// Cabinet 1 (here) streams cabinet 3's frames to the board, eight at a time; the game takes each.
void BM_GNetFramesCarried(benchmark::State& state)
{
  const GNetLink link(2);
  std::vector<u8> batch;
  for (u32 i = 0; i < 8; i++)
  {
    u8 frame[FRAME] = {'G', 'N', 'C', 'L', 1, 1, 2, 4};
    frame[8] = static_cast<u8>(i);
    batch.insert(batch.end(), frame, frame + FRAME);
  }
  u64 delivered = 0;
  for (auto _ : state)
  {
    link.Write(batch.data(), batch.size());
    for (u32 taken = 0; taken < 8;)
    {
      Poll();
      const u16 a = Half(0x10 + 4 * 2);
      if (a != Half(0x12 + 4 * 2))
      {
        SetHalf(0x12 + 4 * 2, a);
        GNet::DeliverReceivedFrame(2);
        taken++;
      }
    }
    delivered += 8;
  }
  state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(delivered), benchmark::Counter::kIsRate);
  state.counters["needed_per_s"] = 60;
}
BENCHMARK(BM_GNetFramesCarried)->UseRealTime();

// Cabinet 2 sends 64-byte messages to cabinet 3; cabinet 1 relays them.
void BM_CabinetLinkRelay(benchmark::State& state)
{
  Log::SetLogLevel(LOGLEVEL::Warning);
  g_settings.system_link_enabled = true;
  g_settings.system_link_port = TestSupport::FreeLoopbackPort();
  g_settings.system_link_server_address = "127.0.0.1";
  std::vector<std::unique_ptr<Arcade::Link::Transport>> cabinets;
  for (u8 c = 1; c <= 3; c++)
  {
    g_settings.system_link_cabinet_id = c;
    cabinets.push_back(Arcade::Link::CreateTransport("bench"));
  }
  while (cabinets[1]->GetConnectedMask() != 7 || cabinets[2]->GetConnectedMask() != 7)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const std::vector<u8> message(64, 0x5A);
  constexpr u32 BATCH = 256;
  u64 relayed = 0;
  u8 source;
  std::vector<u8> received;
  for (auto _ : state)
  {
    for (u32 i = 0; i < BATCH; i++)
      cabinets[1]->Send(3, message);
    for (u32 got = 0; got < BATCH;)
    {
      if (cabinets[2]->Receive(&source, &received))
        got++;
      else
        std::this_thread::yield();
    }
    relayed += BATCH;
  }
  state.counters["messages_per_s"] = benchmark::Counter(static_cast<double>(relayed), benchmark::Counter::kIsRate);
  state.counters["needed_per_s"] = 60;
}
BENCHMARK(BM_CabinetLinkRelay)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
