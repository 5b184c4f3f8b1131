/*
 * Decides how far a link opens itself to other hosts, and keeps no state of its own. The
 * remote-cabinet choice is passed in as a flag, so the listening address and the check of a peer
 * can follow the same one. Sender bindings live with the caller, who hands in those of its other
 * peers.
 */
#include "core/arcade/cabinet_link_policy.h"
#include "core/settings.h"

#include "common/sockets.h"

#include <fmt/format.h>

#include <netinet/in.h>
#include <sys/socket.h>

namespace Arcade::Link {

namespace {
constexpr size_t MAX_PEER_TEXT = 64;
} // namespace

bool RemoteCabinetsAllowed()
{
  return g_settings.system_link_allow_remote_cabinets;
}

const char* ListenAddressText(bool allow_remote)
{
  return allow_remote ? "0.0.0.0" : "127.0.0.1";
}

std::optional<SocketAddress> ListenAddress(bool allow_remote, u16 port, Error* error)
{
  return SocketAddress::Parse(SocketAddress::Type::IPv4, ListenAddressText(allow_remote), port, error);
}

bool IsPeerAllowed(const SocketAddress& remote, bool allow_remote)
{
  if (allow_remote)
    return true;
  const auto* address = static_cast<const sockaddr*>(remote.GetData());
  // The top byte alone decides, so the whole 127 block counts as loopback, not one address.
  if (remote.GetLength() >= sizeof(sockaddr_in) && address->sa_family == AF_INET)
    return (ntohl(static_cast<const sockaddr_in*>(remote.GetData())->sin_addr.s_addr) >> 24) == 127;
  if (remote.GetLength() >= sizeof(sockaddr_in6) && address->sa_family == AF_INET6)
  {
    const in6_addr& a = static_cast<const sockaddr_in6*>(remote.GetData())->sin6_addr;
    return IN6_IS_ADDR_LOOPBACK(&a);
  }
  return false;
}

std::string EscapePeerText(std::string_view text)
{
  std::string out;
  for (const char c : text.substr(0, MAX_PEER_TEXT))
  {
    const u8 byte = static_cast<u8>(c);
    // The backslash is escaped too, so a peer's literal \x41 cannot pass for an escaped byte. 64
    // bytes grow to 256 characters at most.
    if (byte >= 0x20 && byte < 0x7F && byte != '\\')
      out.push_back(c);
    else
      out += fmt::format("\\x{:02X}", byte);
  }
  return out;
}

bool BindSender(SenderBinding& binding, u8 sender, std::span<const SenderBinding* const> others)
{
  if (binding.sender != SenderBinding::UNBOUND)
    return binding.sender == sender;
  for (const SenderBinding* other : others)
  {
    if (other && other != &binding && other->sender == sender)
      return false;
  }
  binding.sender = sender;
  return true;
}

} // namespace Arcade::Link
