// Stand-in for the front end's error reports: records what the core reported.
#pragma once

#include <string>
#include <vector>

namespace TestSupport {

struct HostErrorReport
{
  std::string title;
  std::string message;
  // An NVRAM refusal's offer: the save to load with its NVRAM and what that replaces; empty otherwise.
  std::string nvram_offer_path = {};
  std::string nvram_replaced = {};
};

// Reports received since the last call, oldest first; clears the list.
std::vector<HostErrorReport> TakeHostErrorReports();

} // namespace TestSupport
