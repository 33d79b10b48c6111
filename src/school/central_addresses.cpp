/*
 * Works out which base address to use for each central service and checks the form of an address.
 * The URL getters all go through resolve, which takes the first non-empty value of environment,
 * settings and built-in and trims it. Nothing is cached, so a changed variable shows at the next
 * call. resolve does not call isHttpAddress, so a getter's result has not been checked for form.
 */
#include "school/central_addresses.h"

#include "platform/environment.h"

namespace tollivan::school {
namespace {

std::string resolve(std::string_view variable, const std::string& stored,
                    std::string_view builtIn) {
  std::string value = platform::getEnv(std::string(variable));
  if (value.empty()) value = stored;
  if (value.empty()) value = builtIn;
  return withoutTrailingSlashes(std::move(value));
}

bool overridden(std::string_view variable) {
  // The same emptiness test as in resolve: a variable set to "" does not count as an override.
  return !platform::getEnv(std::string(variable)).empty();
}

}  // namespace

std::string withoutTrailingSlashes(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

std::string hostedSyncURL(const StoredAddresses& stored) {
  return resolve(kHostedSyncVariable, stored.hostedSync, kDefaultHostedSyncURL);
}

std::string publicSyncURL(const StoredAddresses& stored) {
  return resolve(kPublicSyncVariable, stored.publicSync, kDefaultPublicSyncURL);
}

std::string developmentCentralURL(const StoredAddresses& stored) {
  return resolve(kDevelopmentCentralVariable, stored.developmentCentral, "");
}

std::string signupURL(const StoredAddresses& stored) {
  // The base comes back trimmed, so exactly one "/" joins the two parts.
  return publicSyncURL(stored) + "/admin/signup";
}

std::string getAdminWebURL(const StoredAddresses& stored) {
  return resolve(kAdminWebVariable, stored.adminWeb, kDefaultAdminWebURL);
}

bool hostedSyncOverridden() {
  return overridden(kHostedSyncVariable);
}

bool publicSyncOverridden() {
  return overridden(kPublicSyncVariable);
}

bool adminWebOverridden() {
  return overridden(kAdminWebVariable);
}

bool developmentCentralOverridden() {
  return overridden(kDevelopmentCentralVariable);
}

bool isHttpAddress(std::string_view url) {
  std::string_view rest;
  if (url.starts_with("http://")) {
    rest = url.substr(7);
  } else if (url.starts_with("https://")) {
    rest = url.substr(8);
  } else {
    return false;
  }
  for (const char c : url) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and be refused
    // as control characters.
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) return false;
  }
  const std::string_view host = rest.substr(0, rest.find_first_of("/?#"));
  // The authority needs a host: not empty, not only a port or a user.
  const std::string_view afterUser =
      host.substr(host.find('@') == std::string_view::npos ? 0 : host.find('@') + 1);
  return !afterUser.empty() && afterUser.front() != ':';
}

}  // namespace tollivan::school
