// What a board pays per control read: IsButtonPressed and GetAxisValue against one bare mutex lock
// and unlock, alone and while an input thread delivers a 1000 Hz device's changes.
#include "mutex_baseline.h"

#include "core/arcade/arcade_input.h"

#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string_view>
#include <thread>

namespace {

// The reads of a two-player fighter's input port: directions, buttons, coin and start.
constexpr std::array<std::string_view, 8> BUTTONS = {"Up", "Down", "Left", "Right", "Button1", "Button2", "Coin", "Start"};
constexpr std::array<std::string_view, 4> AXES = {"Steering", "Accelerator", "Brake", "LeftStickX"};

// Presses and releases controls of port 1 once a millisecond while it lives.
class InputThread
{
public:
  explicit InputThread(bool run)
  {
    if (!run)
      return;
    m_thread = std::thread([this] {
      u8 row = 0;
      while (!m_stop.load(std::memory_order_relaxed))
      {
        ArcadeInput::SetDigitalInput(0, row, 1);
        ArcadeInput::SetDigitalInput(0, row, 0);
        row = static_cast<u8>((row + 1) % 12);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  ~InputThread()
  {
    m_stop = true;
    if (m_thread.joinable())
      m_thread.join();
  }

private:
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

// Alternates ports 1 and 2 and walks the names, as a board's input read does.
template<typename T, size_t N>
void BM_Query(benchmark::State& state, T (*query)(u32, std::string_view), const std::array<std::string_view, N>& names)
{
  InputThread input(state.range(0) != 0);
  size_t i = 0;
  for (auto _ : state)
  {
    benchmark::DoNotOptimize(query(static_cast<u32>(i & 1), names[i % N]));
    i++;
  }
}
BENCHMARK_CAPTURE(BM_Query, IsButtonPressed, &ArcadeInput::IsButtonPressed, BUTTONS)
  ->ArgName("callbacks_1000hz")
  ->Arg(0)
  ->Arg(1);
BENCHMARK_CAPTURE(BM_Query, GetAxisValue, &ArcadeInput::GetAxisValue, AXES)->ArgName("callbacks_1000hz")->Arg(0)->Arg(1);

} // namespace

BENCHMARK_MAIN();
