#include "school/central_addresses.h"

#include "platform/environment.h"

namespace tollivan::school {
namespace {

std::string fromEnvironment(std::string_view variable, std::string_view builtIn) {
  std::string value = platform::getEnv(std::string(variable));
  if (value.empty()) value = builtIn;
  return withoutTrailingSlashes(std::move(value));
}

}  // namespace

std::string withoutTrailingSlashes(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

std::string hostedSyncURL() {
  return fromEnvironment(kHostedSyncVariable, kDefaultHostedSyncURL);
}

std::string publicSyncURL() {
  return fromEnvironment(kPublicSyncVariable, kDefaultPublicSyncURL);
}

std::vector<std::string> developmentSyncURLs() {
  return {"http://localhost:8080", "http://127.0.0.1:8080"};
}

std::string getAdminWebURL() {
  return fromEnvironment(kAdminWebVariable, kDefaultAdminWebURL);
}

}  // namespace tollivan::school
