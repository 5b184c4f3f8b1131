// The cabinet link transport is not part of this build yet: every board runs without a link, as
// with the system link switched off.
#include "core/arcade/cabinet_link.h"

namespace Arcade::Link
{

std::unique_ptr<Transport> CreateTransport(std::string_view)
{
  return nullptr;
}

} // namespace Arcade::Link
