// The cabinet link as the boards reach it: messages of up to 16,384 bytes to and from the other
// cabinets of a link, with cabinet 1 hosting it. The transport's network thread is reached only
// through these queue operations, which the emulation thread may call.
#pragma once

#include "common/types.h"

#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace Arcade::Link
{

class Transport
{
public:
  static constexpr u32 MAX_MESSAGE_SIZE = 16384;
  static constexpr u8 MAX_CABINETS = 4;

  virtual ~Transport() = default;

  // This cabinet's number, 1 to 4.
  virtual u8 GetCabinetID() const = 0;
  // Bit n - 1 set while cabinet n is part of the link.
  virtual u32 GetConnectedMask() const = 0;
  // Queues one message of 1 to 16,384 bytes; messages for absent cabinets or beyond the queue's
  // limit are dropped.
  virtual void Send(u8 destination, std::span<const u8> message) = 0;
  // The oldest received message, false when none waits.
  virtual bool Receive(u8* source, std::vector<u8>* message) = 0;
};

// The transport of the named link, or null while the system link is off.
std::unique_ptr<Transport> CreateTransport(std::string_view link_name);

// The steady time, in nanoseconds, by which a transport spaces its connection attempts and limits
// a newcomer's wait for its hello. Called on the transport's own thread.
using LinkClock = std::function<u64()>;
std::unique_ptr<Transport> CreateTransport(std::string_view link_name, LinkClock clock);

} // namespace Arcade::Link
