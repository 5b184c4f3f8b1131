// What the cabinet link's tests reach besides the public calls: a transport whose sockets run on
// the calling thread, each Poll doing what one turn of the link thread does, so that a test or a
// fuzz target knows when the bytes it sent have been handled.
#pragma once

#include "core/arcade/cabinet_link.h"

namespace Arcade::Link {

class PolledTransport : public Transport
{
public:
  // One turn of the link: the connection kept up, the queued messages sent, the sockets polled for
  // up to `milliseconds`. True when the poll dispatched anything.
  virtual bool Poll(s32 milliseconds) = 0;
};

// As CreateTransport, without a thread of its own.
std::unique_ptr<PolledTransport> CreatePolledTransport(std::string_view link_name, LinkClock clock);

} // namespace Arcade::Link
