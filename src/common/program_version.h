#pragma once

#include <string>
#include <string_view>

namespace tollivan {

// The version a release of this program carries, as the page shows it and updates compare
// with it.
inline constexpr std::string_view kCurrentVersion = "v1.0.14";
// Sent as User-Agent on every update request by a release.
inline constexpr std::string_view kUserAgent = "narveli-tollivan/v1.0.14";
static_assert(kUserAgent.ends_with(kCurrentVersion));

// The version of the running program: the one it was built as (kCurrentVersion unless the
// build asked for another), or the one a build of its own links in (the update tests build
// the same program as a later version).
std::string_view programVersion();
// "narveli-tollivan/<version>" for the running program.
std::string programUserAgent();

}  // namespace tollivan
