/*
 * Collects the core's debugger messages under a mutex, as owned copies, so the caller's text may
 * go away before a test takes them.
 */
#include "support/host_debugger_messages.h"

#include "core/host.h"

#include <mutex>
#include <utility>

namespace {

struct State
{
  std::mutex lock;
  std::vector<std::string> messages;
};
State s_state;

} // namespace

void Host::ReportDebuggerMessage(std::string_view message)
{
  std::unique_lock lock(s_state.lock);
  s_state.messages.emplace_back(message);
}

std::vector<std::string> TestSupport::TakeDebuggerMessages()
{
  std::unique_lock lock(s_state.lock);
  return std::exchange(s_state.messages, {});
}
