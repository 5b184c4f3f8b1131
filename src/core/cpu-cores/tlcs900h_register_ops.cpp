// TLCS-900/H register-prefixed instructions.
#include "core/cpu-cores/tlcs900h_private.h"

namespace TLCS900H {

constexpr std::array<Handler, 256> s_registerTable = [] {
  std::array<Handler, 256> t{};
  for (Handler& h : t)
    h = OpUndefined;
  return t;
}();

} // namespace TLCS900H
