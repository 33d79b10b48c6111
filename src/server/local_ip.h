#pragma once

#include <string>
#include <vector>

#include "platform/net.h"

namespace tollivan {

// What GetLocalIP answers when the machine shows no usable address.
inline constexpr const char* kUnknownAddress = "알 수 없음";

// The machine's address on the school network, picked from its interface addresses in
// the OS's order: only non-loopback IPv4 entries with a netmask count; 169.254.x.x
// (link-local) never wins; the first address beginning "192.168.", "10." or "172." wins
// at once; otherwise the first other address; kUnknownAddress when nothing qualifies.
std::string chooseLocalIP(const std::vector<platform::InterfaceAddress>& addresses);

}  // namespace tollivan
