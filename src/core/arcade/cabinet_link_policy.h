// What every cabinet link (the cabinet link transport, the G-Net and the GR2 link boards) allows of
// its peers: where it listens, whom it accepts, which sender a connection may speak for, and how a
// peer's own text reaches the log.
#pragma once

#include "common/types.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

class Error;
class SocketAddress;

namespace Arcade::Link {

// [SystemLink] "AllowRemoteCabinets": whether other hosts may take part.
bool RemoteCabinetsAllowed();

// The address a link listener binds: "127.0.0.1", or "0.0.0.0" when remote cabinets are allowed.
const char* ListenAddressText(bool allow_remote);
std::optional<SocketAddress> ListenAddress(bool allow_remote, u16 port, Error* error);

// Whether a connection from `remote` may stay: loopback only, unless remote cabinets are allowed.
bool IsPeerAllowed(const SocketAddress& remote, bool allow_remote);

// Text a peer sent, fit for a log line: bytes outside printable ASCII (and the backslash) as \xNN,
// cut after 64 characters of the original.
std::string EscapePeerText(std::string_view text);

// The sender a host's connection speaks for: unbound until its first valid message names one.
struct SenderBinding
{
  static constexpr u8 UNBOUND = 0xFF;
  u8 sender = UNBOUND;
};

// Binds `binding` to `sender` on first use. False (the connection must close) when it is bound to
// another sender, or when another connected peer's binding already holds `sender`.
bool BindSender(SenderBinding& binding, u8 sender, std::span<const SenderBinding* const> others);

} // namespace Arcade::Link
