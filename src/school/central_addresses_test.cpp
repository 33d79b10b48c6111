#include "school/central_addresses.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tollivan::school {
namespace {

TEST(CentralAddresses, TrailingSlashesGoAndTheBuiltInServesWhenUnset) {
  struct Case {
    const char* value;  // nullptr: unset
    std::string admin;
  };
  const Case cases[] = {
      {nullptr, std::string(kDefaultAdminWebURL)},
      {"", std::string(kDefaultAdminWebURL)},
      {"https://admin.test///", "https://admin.test"},
      {"http://127.0.0.1:9/base/", "http://127.0.0.1:9/base"},
  };
  for (const Case& c : cases) {
    if (c.value) {
      ::setenv("ADMIN_SYNC_URL", c.value, 1);
    } else {
      ::unsetenv("ADMIN_SYNC_URL");
    }
    EXPECT_EQ(getAdminWebURL(), c.admin) << (c.value ? c.value : "(unset)");
  }
  ::unsetenv("ADMIN_SYNC_URL");
  // Built-in addresses are reserved names that no resolver answers.
  for (std::string_view base :
       {kDefaultHostedSyncURL, kDefaultPublicSyncURL, kDefaultAdminWebURL}) {
    EXPECT_TRUE(base.ends_with(".example")) << base;
  }
}

}  // namespace
}  // namespace tollivan::school
