#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tollivan::school {

// The central service's base addresses, without a trailing "/". Each built-in one can be
// replaced through the process environment (read at each call), so that a deployment or a
// test can point the program elsewhere. The built-in values are reserved example names that
// never resolve: nothing is sent to a host nobody configured.
inline constexpr std::string_view kHostedSyncVariable = "NARVELI_SYNC_URL";
inline constexpr std::string_view kPublicSyncVariable = "NARVELI_WEB_URL";
inline constexpr std::string_view kAdminWebVariable = "ADMIN_SYNC_URL";

inline constexpr std::string_view kDefaultHostedSyncURL = "https://sync.narveli.example";
inline constexpr std::string_view kDefaultPublicSyncURL = "https://www.narveli.example";
inline constexpr std::string_view kDefaultAdminWebURL = "https://admin.narveli.example";

std::string hostedSyncURL();
std::string publicSyncURL();
// A developer's own central service on this machine, tried after the two above.
std::vector<std::string> developmentSyncURLs();
// Where help reports go: ADMIN_SYNC_URL when set and not empty, else the built-in address.
std::string getAdminWebURL();

// `url` without any trailing "/".
std::string withoutTrailingSlashes(std::string url);

}  // namespace tollivan::school
