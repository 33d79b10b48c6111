/*
 * Checks how the central addresses are chosen among environment, settings and built-in values, and
 * where secrets may be sent. The first three tests change the process environment and unset their
 * variable at the end, since a value left behind would leak into later tests in the same process.
 * The last one works on plain strings and touches no variable.
 */
#include "school/central_addresses.h"

#include <gtest/gtest.h>

#include "platform/environment.h"
#include "school/http_client.h"
#include "school/school_login.h"

namespace tollivan::school {
namespace {

TEST(CentralAddresses, TrailingSlashesGoAndTheBuiltInServesWhenUnset) {
  // A null `value` and an empty one are separate rows because they take different paths, unsetEnv
  // and setEnv, yet must both end at the built-in address.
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
      platform::setEnv("ADMIN_SYNC_URL", c.value);
    } else {
      platform::unsetEnv("ADMIN_SYNC_URL");
    }
    EXPECT_EQ(getAdminWebURL(), c.admin) << (c.value ? c.value : "(unset)");
  }
  platform::unsetEnv("ADMIN_SYNC_URL");
  // Built-in addresses are reserved names that no resolver answers.
  for (std::string_view base :
       {kDefaultHostedSyncURL, kDefaultPublicSyncURL, kDefaultAdminWebURL}) {
    EXPECT_TRUE(base.ends_with(".example")) << base;
  }
}

TEST(CentralAddresses, TheSignupPageFollowsThePublicAddress) {
  platform::unsetEnv("NARVELI_WEB_URL");
  StoredAddresses kept;
  kept.publicSync = "https://kept.test/";
  // No settings are passed here, so this is the built-in address although `kept` is already
  // filled.
  EXPECT_EQ(signupURL(), std::string(kDefaultPublicSyncURL) + "/admin/signup");
  EXPECT_EQ(signupURL(kept), "https://kept.test/admin/signup");
  platform::setEnv("NARVELI_WEB_URL", "https://web.test");
  // The same `kept` as above now loses to the variable, which shows the order of the two sources.
  EXPECT_EQ(signupURL(kept), "https://web.test/admin/signup");
  platform::unsetEnv("NARVELI_WEB_URL");
}

TEST(CentralAddresses, ALoginTriesADevelopmentAddressOnlyWhenOneIsConfigured) {
  StoredAddresses kept;
  kept.developmentCentral = "http://10.1.2.3:8080/";
  struct Case {
    const char* variable;  // nullptr: unset
    StoredAddresses stored;
    std::string development;
  };
  // The rows go from nothing configured, through an empty variable, to settings alone and then
  // both; in the last the variable wins. The kept address ends in "/" and is expected back without
  // it.
  const Case cases[] = {
      {nullptr, {}, ""},
      {"", {}, ""},
      {nullptr, kept, "http://10.1.2.3:8080"},
      {"http://127.0.0.1:8080", kept, "http://127.0.0.1:8080"},
  };
  for (const Case& c : cases) {
    if (c.variable) {
      platform::setEnv("NARVELI_DEV_CENTRAL_URL", c.variable);
    } else {
      platform::unsetEnv("NARVELI_DEV_CENTRAL_URL");
    }
    EXPECT_EQ(developmentCentralURL(c.stored), c.development);
    const auto bases = loginBases(c.stored);
    // The development address adds a third base and replaces neither of the others.
    ASSERT_EQ(bases.size(), c.development.empty() ? 2u : 3u);
    // Holds only while NARVELI_SYNC_URL and NARVELI_WEB_URL are unset or empty in the environment
    // the test runs in, as this test does not clear them.
    EXPECT_EQ(bases[0].url, std::string(kDefaultHostedSyncURL));
    EXPECT_EQ(bases[1].url, std::string(kDefaultPublicSyncURL));
    EXPECT_FALSE(bases[0].development || bases[1].development);
    if (!c.development.empty()) {
      EXPECT_EQ(bases[2].url, c.development);
      EXPECT_TRUE(bases[2].development);
    }
  }
  platform::unsetEnv("NARVELI_DEV_CENTRAL_URL");
}

TEST(CentralAddresses, SecretsGoOnlyOverHttpsOrToThisMachineOrTheDevelopmentAddress) {
  const std::string dev = "http://10.1.2.3:8080";
  struct Case {
    const char* url;
    bool allowed;
  };
  // Port 80800 begins with the same text as the development base but goes on with a digit, so the
  // prefix alone must not admit it. 127.0.0.1.school.test is a host name that merely starts like a
  // loopback address.
  const Case cases[] = {
      {"https://sync.school.test/api", true},
      {"http://127.0.0.1:9/api", true},
      {"http://127.200.0.1/api", true},
      {"http://localhost:8080/api", true},
      {"http://[::1]:8080/api", true},
      {"http://10.1.2.3:8080/api/feedback", true},
      {"http://10.1.2.3:8080", true},
      {"http://10.1.2.3:80800/api", false},
      {"http://10.1.2.4:8080/api", false},
      {"http://sync.school.test/api", false},
      {"http://127.0.0.1.school.test/api", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(maySendSecretsTo(c.url, dev), c.allowed) << c.url;
  }
  // Without a development base, the plain http address allowed above is refused.
  EXPECT_FALSE(maySendSecretsTo("http://10.1.2.3:8080/api", ""));
}

}  // namespace
}  // namespace tollivan::school
