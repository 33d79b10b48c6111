#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tollivan::school {

// The central service's base addresses, without a trailing "/". Each comes from the process
// environment (read at each call) when set there, else from the user's settings, else it is
// the built-in one, so that a deployment or a test can point the program elsewhere. The built-in
// values are reserved example names that never resolve: nothing is sent to a host nobody
// configured.
inline constexpr std::string_view kHostedSyncVariable = "NARVELI_SYNC_URL";
inline constexpr std::string_view kPublicSyncVariable = "NARVELI_WEB_URL";
inline constexpr std::string_view kAdminWebVariable = "ADMIN_SYNC_URL";

inline constexpr std::string_view kDefaultHostedSyncURL = "https://sync.narveli.example";
inline constexpr std::string_view kDefaultPublicSyncURL = "https://www.narveli.example";
inline constexpr std::string_view kDefaultAdminWebURL = "https://admin.narveli.example";

// The addresses kept in the user's settings; "" where none is kept.
struct StoredAddresses {
  std::string hostedSync;
  std::string publicSync;
  std::string adminWeb;
};

std::string hostedSyncURL(const StoredAddresses& stored = {});
std::string publicSyncURL(const StoredAddresses& stored = {});
// A developer's own central service on this machine, tried after the two above.
std::vector<std::string> developmentSyncURLs();
// Where help reports go: ADMIN_SYNC_URL when set and not empty, else the kept address, else
// the built-in one.
std::string getAdminWebURL(const StoredAddresses& stored = {});
// The variables of the addresses the environment overrides now.
bool hostedSyncOverridden();
bool publicSyncOverridden();
bool adminWebOverridden();

// Whether `url` is an http or https address with a host and nothing a request line could
// not carry (no white space or control characters).
bool isHttpAddress(std::string_view url);

// `url` without any trailing "/".
std::string withoutTrailingSlashes(std::string url);

}  // namespace tollivan::school
