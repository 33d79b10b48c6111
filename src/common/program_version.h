#pragma once

#include <string_view>

namespace tollivan {

// The version this program carries, as the page shows it and updates compare with it.
inline constexpr std::string_view kCurrentVersion = "v1.0.14";
// Sent as User-Agent on every update request.
inline constexpr std::string_view kUserAgent = "narveli-tollivan/v1.0.14";
static_assert(kUserAgent.ends_with(kCurrentVersion));

}  // namespace tollivan
