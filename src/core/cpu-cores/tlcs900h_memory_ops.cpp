// TLCS-900/H memory-source and memory-destination instructions.
#include "core/cpu-cores/tlcs900h_private.h"

namespace TLCS900H {

constexpr std::array<Handler, 256> s_sourceTable = [] {
  std::array<Handler, 256> t{};
  for (Handler& h : t)
    h = OpUndefined;
  return t;
}();

constexpr std::array<Handler, 256> s_destinationTable = [] {
  std::array<Handler, 256> t{};
  for (Handler& h : t)
    h = OpUndefined;
  return t;
}();

} // namespace TLCS900H
