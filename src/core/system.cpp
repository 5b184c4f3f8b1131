// Minimal machine state until the full system core exists.
#include "core/system.h"
#include "core/gdb_server.h"

#include "common/error.h"
#include "common/log.h"
#include "common/sockets.h"

#include <memory>

LOG_CHANNEL(System);

namespace System {
namespace {
struct SystemState
{
  State state = State::Shutdown;
  u32 frame_number = 0;
  u32 clock_numerator = 1;
  u32 clock_denominator = 1;
  bool exit_requested = false;
  std::unique_ptr<SocketMultiplexer> socket_multiplexer;
};
SystemState s_state;
} // namespace

u8 g_running_events_inside_block = 0;

State GetState()
{
  return s_state.state;
}

void SetState(State state)
{
  s_state.state = state;
}

bool IsRunning()
{
  return s_state.state == State::Running;
}

bool IsPaused()
{
  return s_state.state == State::Paused;
}

bool IsValid()
{
  return s_state.state == State::Running || s_state.state == State::Paused;
}

u32 GetFrameNumber()
{
  return s_state.frame_number;
}

u32 GetCPUClockRatioNumerator()
{
  return s_state.clock_numerator;
}

u32 GetCPUClockRatioDenominator()
{
  return s_state.clock_denominator;
}

void SetCPUClockRatio(u32 numerator, u32 denominator)
{
  s_state.clock_numerator = numerator;
  s_state.clock_denominator = denominator;
}

u32 GetMaxSliceTicks()
{
  constexpr u64 base_slice = 3386880;
  const u64 n = s_state.clock_numerator;
  const u64 d = s_state.clock_denominator;
  return static_cast<u32>((base_slice * n + d - 1) / d);
}

bool IsSecondGenerationBIOS()
{
  return false;
}

void ProcessPendingArcadeSave()
{
  // No arcade saves without the system core; nothing is queued.
}

void RequestExecutionExit()
{
  s_state.exit_requested = true;
}

void PauseSystem(bool paused)
{
  if (paused ? (s_state.state != State::Running) : (s_state.state != State::Paused))
    return;

  s_state.state = paused ? State::Paused : State::Running;
  if (paused)
    GDBServer::OnSystemPaused();
  else
    GDBServer::OnSystemResumed();
}

SocketMultiplexer* GetSocketMultiplexer()
{
  if (!s_state.socket_multiplexer)
  {
    Error error;
    s_state.socket_multiplexer = SocketMultiplexer::Create(&error);
    if (!s_state.socket_multiplexer)
      ERROR_LOG("Failed to create socket multiplexer: {}", error.GetDescription());
  }
  return s_state.socket_multiplexer.get();
}

void ReleaseSocketMultiplexer()
{
  if (!s_state.socket_multiplexer || s_state.socket_multiplexer->HasAnyOpenSockets())
    return;

  INFO_LOG("Destroying socket multiplexer.");
  s_state.socket_multiplexer.reset();
}

void ShutdownSystem(bool)
{
  // No resume states without the system core.
  if (IsValid())
    s_state.state = State::Stopping;
}

} // namespace System
