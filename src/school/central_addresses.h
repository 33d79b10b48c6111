#pragma once

#include <string>
#include <string_view>

namespace tollivan::school {

// The central service's base addresses, without a trailing "/". Each comes from the process
// environment (read at each call) when set there, else from the user's settings, else it is
// the built-in one, so that a deployment or a test can point the program elsewhere. The built-in
// values are reserved example names that never resolve: nothing is sent to a host nobody
// configured.
inline constexpr std::string_view kHostedSyncVariable = "NARVELI_SYNC_URL";
inline constexpr std::string_view kPublicSyncVariable = "NARVELI_WEB_URL";
inline constexpr std::string_view kAdminWebVariable = "ADMIN_SYNC_URL";
// A developer's own central service. There is none unless one is named here or in the
// settings: a login never falls back on an address nobody configured.
inline constexpr std::string_view kDevelopmentCentralVariable = "NARVELI_DEV_CENTRAL_URL";

inline constexpr std::string_view kDefaultHostedSyncURL = "https://sync.narveli.example";
inline constexpr std::string_view kDefaultPublicSyncURL = "https://www.narveli.example";
inline constexpr std::string_view kDefaultAdminWebURL = "https://admin.narveli.example";

// The addresses kept in the user's settings; "" where none is kept.
struct StoredAddresses {
  std::string hostedSync;
  std::string publicSync;
  std::string adminWeb;
  std::string developmentCentral;
};

std::string hostedSyncURL(const StoredAddresses& stored = {});
std::string publicSyncURL(const StoredAddresses& stored = {});
// The public web's sign-up page for a school's administrator.
std::string signupURL(const StoredAddresses& stored = {});
// A developer's own central service, tried after the two above: NARVELI_DEV_CENTRAL_URL when
// set and not empty, else the kept address, else "" (none).
std::string developmentCentralURL(const StoredAddresses& stored = {});
// Where help reports go: ADMIN_SYNC_URL when set and not empty, else the kept address, else
// the built-in one.
std::string getAdminWebURL(const StoredAddresses& stored = {});
// The variables of the addresses the environment overrides now.
bool hostedSyncOverridden();
bool publicSyncOverridden();
bool adminWebOverridden();
bool developmentCentralOverridden();

// Whether `url` is an http or https address with a host and nothing a request line could
// not carry (no white space or control characters).
bool isHttpAddress(std::string_view url);

// `url` without any trailing "/".
std::string withoutTrailingSlashes(std::string url);

}  // namespace tollivan::school
