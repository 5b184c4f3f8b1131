/*
 * Gathers plain error reports and NVRAM refusals in one mutex-guarded list, in arrival order,
 * until a test takes it.
 */
#include "support/host_error_reports.h"

#include "core/host.h"

#include <mutex>
#include <utility>

namespace {

struct State
{
  std::mutex lock;
  std::vector<TestSupport::HostErrorReport> reports;
};
State s_state;

} // namespace

void Host::ReportErrorAsync(std::string_view title, std::string_view message)
{
  std::unique_lock lock(s_state.lock);
  // The two NVRAM strings keep their empty defaults here, which is how a test tells this from a
  // refusal that carries paths.
  s_state.reports.push_back({std::string(title), std::string(message)});
}

void Host::ReportNVRAMRefusal(std::string_view title, std::string_view message, std::string_view path,
                              std::string_view replaced)
{
  std::unique_lock lock(s_state.lock);
  s_state.reports.push_back({std::string(title), std::string(message), std::string(path), std::string(replaced)});
}

std::vector<TestSupport::HostErrorReport> TestSupport::TakeHostErrorReports()
{
  std::unique_lock lock(s_state.lock);
  return std::exchange(s_state.reports, {});
}
