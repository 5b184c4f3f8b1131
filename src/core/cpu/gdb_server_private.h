// Packet layer of the GDB server, separate from its sockets.
#pragma once

#include <string>
#include <string_view>

namespace GDBServer {

// Everything to send back for one received unit: acknowledgements, then the
// reply packet ("+$payload#checksum"), "+" alone, or "-" for a malformed packet.
std::string ProcessPacket(std::string_view packet);

} // namespace GDBServer
