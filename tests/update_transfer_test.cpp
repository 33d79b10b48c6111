// Update files travel only over https, or over plain http to this machine itself: against a
// real TLS server on loopback whose certificate comes from an authority made for the run,
// and a plain one beside it. The installer lands in a private download kept open.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/sha.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "school/http_client.h"
#include "test_support.h"
#include "tls_test_support.h"
#include "update/transfer.h"

namespace tollivan {
namespace {

namespace fs = std::filesystem;
using testing_support::Serving;
using testing_support::sha256Hex;
using testing_support::TempDir;
using testing_support::TestAuthority;
using testing_support::upper;
using update::PrivateDownload;
using update::TransferPolicy;

// Checks which addresses an update transfer accepts, what it reports when it refuses one, and how
// a downloaded installer is kept and checked. The fixture gives a plain and a TLS server the same
// routes, so a test picks the scheme by building its address with plain() or tls(). Handlers run
// on the servers' side while the test body runs, so the checksum to serve and the requests seen
// are shared under one mutex. A test publishes a checksum before verifying against it, and reads
// the recorded requests after the response is back. Two tests use no server: one for the address
// rule, one for manifest decoding.
constexpr auto kTimeout = std::chrono::seconds(20);
// TEST-NET-1: nothing answers there, so only a refusal made beforehand can fail at once.
const std::string kRemotePlain = "http://192.0.2.1/manifest";

// Builds the whole expected message, so comparisons are exact. After a redirect the address in it
// is the target that was refused, not the one first asked for.
std::string refusal(const std::string& url) {
  return "https가 아닌 주소는 허용되지 않습니다: " + url;
}

// Binary mode keeps the installer's zero and high bytes as they are. A file that cannot be opened
// reads as an empty string, so a comparison with expected content still fails.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces any earlier content. The stream is a temporary, so the file is flushed and closed
// before the function returns and can be read or renamed at once.
void writeFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Looks at the entry itself: a symbolic link would report its own mode, not that of its target.
fs::perms modeOf(const fs::path& path) {
  return fs::symlink_status(path).permissions();
}

// One request as it arrived at /form. The authorization is empty when the header was not sent,
// which is how a dropped credential shows up.
struct SeenRequest {
  std::string method;
  std::string body;
  std::string authorization;
};

class UpdateTransferTest : public ::testing::Test {
 protected:
  // One authority serves the whole suite. It has to exist before the first fixture is constructed,
  // because the constructor takes the certificate and key paths from it.
  static void SetUpTestSuite() { authority_ = new TestAuthority; }
  static void TearDownTestSuite() {
    delete authority_;
    authority_ = nullptr;
  }

  UpdateTransferTest() : tls_(authority_->certFile().c_str(), authority_->keyFile().c_str()) {
    EXPECT_TRUE(tls_.server().is_valid());
    // Both route tables are filled before either server starts, so no request can meet a
    // half-filled one.
    route(plain_.server());
    route(tls_.server());
    plain_.start();
    tls_.start();
  }

  std::string plain(const std::string& path) const {
    return fmt::format("http://127.0.0.1:{}{}", plain_.port(), path);
  }
  std::string tls(const std::string& path) const {
    return fmt::format("https://127.0.0.1:{}{}", tls_.port(), path);
  }
  // Adds the run's own authority to the https-only rule. Without its caFile the TLS server's
  // certificate is rejected, as the "~certificate" case below expects.
  TransferPolicy trusting() const { return {.secureOnly = true, .caFile = authority_->caFile()}; }

  // Sets what /installer.sha256 answers from now on, on both servers, until the next call. Status
  // and body change under one lock, so a handler cannot pair a new status with an old body.
  void publishChecksum(int status, std::string body) {
    std::lock_guard lock(mu_);
    checksumStatus_ = status;
    checksum_ = std::move(body);
  }
  // Returns a copy, so the caller can inspect it without the lock while handlers go on appending.
  std::vector<SeenRequest> seen() {
    std::lock_guard lock(mu_);
    return seen_;
  }

  // The length is given because the zero byte would otherwise end the literal: 10 characters, 3
  // raw bytes and 6 more make 19. The newline makes 20, the size that the limit checks count from.
  const std::string installer_ = std::string("installer \x00\x01\xff bytes", 19) + "\n";

 private:
  void route(httplib::Server& server) {
    server.Get("/manifest", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"version":"v1.2.3","signature":"c2lnbmF0dXJl"})", "application/json");
    });
    // Each redirect's own page is a manifest too: one handed on would be read instead.
    auto redirect = [&server](const std::string& from, int status,
                              std::function<std::string()> to) {
      // The handler outlives this call of route(), so it takes the target function and status by
      // value. The function runs per request, which lets a target name a server's port although
      // routes are set up before the servers start.
      server.Get(from, [to, status](const httplib::Request&, httplib::Response& res) {
        res.set_redirect(to(), status);
        res.set_content(R"({"version":"v0.0.1-redirect-page"})", "application/json");
      });
    };
    redirect("/to-remote-http", 302, [] { return kRemotePlain; });
    redirect("/to-https", 301, [this] { return tls("/manifest"); });
    redirect("/to-loopback-http", 307, [this] { return plain("/manifest"); });
    redirect("/relative", 308, [] { return std::string("/manifest"); });
    // Leads back to itself, so only the client's own redirect limit ends it.
    redirect("/loop", 302, [] { return std::string("/loop"); });
    server.Get("/installer", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(installer_, "application/octet-stream");
    });
    server.Get("/installer.sha256", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mu_);
      res.status = checksumStatus_;
      res.set_content(checksum_, "text/plain");
    });
    server.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("not here", "text/plain");
    });
    // Records the request before the answer goes out, so a test that has its response finds the
    // request in seen().
    auto form = [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mu_);
      seen_.push_back({req.method, req.body, req.get_header_value("Authorization")});
      res.set_content("done", "text/plain");
    };
    // Registered for both methods, because a 303 turns the POST into a GET while a 307 repeats the
    // POST.
    server.Get("/form", form);
    server.Post("/form", form);
    auto postRedirect = [&server](const std::string& from, int status,
                                  std::function<std::string()> to) {
      server.Post(from, [to, status](const httplib::Request&, httplib::Response& res) {
        res.set_redirect(to(), status);
      });
    };
    postRedirect("/see-other", 303, [] { return std::string("/form"); });
    postRedirect("/temporary", 307, [] { return std::string("/form"); });
    postRedirect("/elsewhere", 307,
                 [this] { return fmt::format("https://localhost:{}/form", tls_.port()); });
  }

  static inline TestAuthority* authority_ = nullptr;
  // Guards the checksum status, the checksum text and the request list. The installer needs no
  // lock, since it is const.
  std::mutex mu_;
  int checksumStatus_ = 200;
  std::string checksum_;
  std::vector<SeenRequest> seen_;
  // Declared after the state above, so the servers are destroyed first, while the mutex, checksum
  // and request list that their handlers use still exist.
  Serving<httplib::Server> plain_;
  Serving<httplib::SSLServer> tls_;
};

TEST(SecureAddress, OnlyHttpsAnywhereOrPlainHttpToThisMachinePasses) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"https://updates.example.org/latest.json", true},
      {"HTTPS://updates.example.org/", true},
      {"https://192.0.2.1:8443/", true},
      {"http://127.0.0.1:8080/latest.json", true},
      {"http://127.45.6.7/", true},
      {"http://localhost:9000/", true},
      {"http://LocalHost/", true},
      {"http://[::1]:9000/", true},
      {"http://192.0.2.1/", false},
      {"http://updates.example.org/", false},
      {"http://128.0.0.1/", false},
      {"http://127.0.0.1.example.org/", false},
      {"http://localhost.example.org/", false},
      {"http://127.0.0.1@updates.example.org/", false},
      {"http://[::ffff:192.0.2.1]/", false},
      {"http://[::2]/", false},
      {"ftp://127.0.0.1/", false},
      {"file:///etc/passwd", false},
      {"127.0.0.1/latest.json", false},
      {"", false},
  };
  for (const auto& [url, allowed] : cases) {
    EXPECT_EQ(school::isSecureOrLoopback(url), allowed) << url;
  }
}

TEST_F(UpdateTransferTest, TheManifestComesOnlyOverHttpsOrFromThisMachine) {
  struct Case {
    std::string url;
    bool trustTestAuthority;
    std::string error;  // empty: the manifest is read; "~text": an error containing text
  };
  const std::vector<Case> cases = {
      {plain("/manifest"), false, ""},
      {kRemotePlain, true, refusal(kRemotePlain)},
      {"http://updates.example.org/latest.json", true,
       refusal("http://updates.example.org/latest.json")},
      {tls("/manifest"), true, ""},
      {tls("/manifest"), false, "~certificate"},
      {tls("/to-https"), true, ""},
      {tls("/relative"), true, ""},
      {tls("/to-loopback-http"), true, ""},
      {tls("/to-remote-http"), true, refusal(kRemotePlain)},
      {plain("/to-remote-http"), true, refusal(kRemotePlain)},
      {tls("/loop"), true, "~Maximum (10) redirects followed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    // The default policy names no authority file, so the TLS server's certificate has nothing to
    // vouch for it.
    TransferPolicy policy;
    if (c.trustTestAuthority) policy = trusting();
    auto manifest = update::fetchUpdateManifest(c.url, "tollivan-test", kTimeout, policy);
    if (c.error.empty()) {
      ASSERT_TRUE(manifest) << manifest.error().text();
      EXPECT_EQ(manifest->Version, "v1.2.3");
      EXPECT_EQ(manifest->Signature, "c2lnbmF0dXJl");
    } else {
      ASSERT_FALSE(manifest);
      // The marker is cut off before the search: "~certificate" looks for "certificate" anywhere
      // in the message.
      if (c.error.starts_with("~")) {
        EXPECT_NE(manifest.error().text().find(c.error.substr(1)), std::string::npos)
            << manifest.error().text();
      } else {
        EXPECT_EQ(manifest.error().text(), c.error);
      }
    }
  }
}

TEST(UpdateManifestSignature, IsReadLikeTheOtherTexts) {
  // A null signature decodes to an empty string and is no error. A value of another type fails,
  // with the field's name in the message.
  auto absent = update::decodeManifest(R"({"version":"v1.2.3","signature":null})");
  ASSERT_TRUE(absent);
  EXPECT_EQ(absent->Signature, "");
  auto number = update::decodeManifest(R"({"signature":5})");
  ASSERT_FALSE(number);
  EXPECT_NE(number.error().text().find("\"signature\""), std::string::npos);
}

TEST_F(UpdateTransferTest, EveryUpdateTransferRefusesPlainHttpElsewhere) {
  TempDir tmp;
  const std::string file = (tmp.path() / "setup.deb").string();
  const std::string url = "http://192.0.2.1/setup.deb";
  // No policy is passed here or in the next calls, so the refusal has to come from the defaults.
  Status downloaded = update::downloadFile(url, file, kTimeout);
  ASSERT_FALSE(downloaded);
  EXPECT_EQ(downloaded.error().text(), refusal(url));
  auto checksum = update::fetchExpectedChecksum(url, kTimeout);
  ASSERT_FALSE(checksum);
  EXPECT_EQ(checksum.error().text(), refusal(url));
  // Gives the check a real file to work on, so the checksum address is the only thing left to
  // refuse.
  writeFile(file, installer_);
  Status verified = update::verifyDownloadedFile(file, url);
  ASSERT_FALSE(verified);
  EXPECT_EQ(verified.error().text(), refusal(url));
  // Removed so that the emptiness check below speaks only for what the refused private download
  // left.
  fs::remove(file);

  auto download = PrivateDownload::fetch(url, tmp.path().string(), "setup.deb", kTimeout);
  ASSERT_FALSE(download);
  EXPECT_EQ(download.error().text(), refusal(url));
  EXPECT_TRUE(fs::is_empty(tmp.path()));

  // This download comes from an accepted address and must succeed, which leaves the checksum
  // address as the only cause of the refusal that follows.
  auto fetched = PrivateDownload::fetch(tls("/installer"), tmp.path().string(), "setup.deb",
                                        kTimeout, trusting());
  ASSERT_TRUE(fetched) << fetched.error().text();
  Status checked = update::verifyChecksum(*fetched, url, trusting());
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().text(), refusal(url));
}

TEST_F(UpdateTransferTest, APrivateDownloadIsTheOwnersAloneAndGoesAwayWithIt) {
  TempDir parent;
  std::optional<PrivateDownload> kept;
  {
    auto download = PrivateDownload::fetch(tls("/installer"), parent.path().string(), "setup.deb",
                                           kTimeout, trusting());
    ASSERT_TRUE(download) << download.error().text();
    // The source is destroyed at the closing brace. Directory and file must survive that, as the
    // checks below use them through the new owner.
    kept.emplace(std::move(*download));
  }  // the moved-from object removed nothing
  const fs::path path = kept->path();
  const fs::path directory = kept->directory();
  EXPECT_EQ(path.parent_path(), directory);
  EXPECT_EQ(directory.parent_path(), parent.path());
  EXPECT_EQ(path.filename(), "setup.deb");
  EXPECT_EQ(modeOf(directory), fs::perms::owner_all);
  EXPECT_EQ(modeOf(path), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(readFile(path), installer_);

  // Whatever is put at the path afterwards, the digest is of what was downloaded.
  const fs::path planted = directory / "planted";
  writeFile(planted, "something else");
  // The rename puts a different file under the installer's name. A digest made by reopening the
  // path would be that of "something else", and the checksum cases below run in this state too.
  fs::rename(planted, path);
  auto digest = kept->sha256();
  ASSERT_TRUE(digest) << digest.error().text();
  EXPECT_EQ(*digest, sha256Hex(installer_));

  struct Case {
    int status;
    std::string body;
    std::string error;  // empty: verified
  };
  const std::string zeros(64, '0');
  // The first word of the body is the digest: the file name after it may differ from setup.deb,
  // and upper case is accepted. Sixty-four zeros have the length of a SHA-256 in hex, so they
  // reach the comparison and fail there, while a blank body fails as malformed.
  const std::vector<Case> cases = {
      {200, sha256Hex(installer_) + "  narveli_server_setup_v1.2.3.deb\n", ""},
      {200, upper(sha256Hex(installer_)) + "\n", ""},
      {200, zeros + "\n",
       fmt::format("checksum mismatch: expected {} got {}", zeros, sha256Hex(installer_))},
      {404, "", "checksum 다운로드 실패 (HTTP 404)"},
      {200, " \n", "checksum 파일 형식이 올바르지 않습니다"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    publishChecksum(c.status, c.body);
    Status verified = update::verifyChecksum(*kept, tls("/installer.sha256"), trusting());
    if (c.error.empty()) {
      EXPECT_TRUE(verified) << verified.error().text();
    } else {
      ASSERT_FALSE(verified);
      EXPECT_EQ(verified.error().text(), c.error);
    }
  }

  // Destroying the owner removes the directory together with the file that was renamed into it.
  kept.reset();
  EXPECT_FALSE(fs::exists(directory));
  EXPECT_TRUE(fs::is_empty(parent.path()));
}

TEST_F(UpdateTransferTest, AFailedPrivateDownloadLeavesNothingBehind) {
  TempDir parent;
  auto missing =
      PrivateDownload::fetch(plain("/missing"), parent.path().string(), "setup.deb", kTimeout);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "다운로드 서버 에러 (HTTP 404)");
  // None of these is a plain file name: they are empty, name a directory, or contain a separator.
  // The address is one that serves the installer, so only the name can be the reason for failing.
  for (const char* name : {"", ".", "..", "../setup.deb", "sub/setup.deb"}) {
    auto refused =
        PrivateDownload::fetch(plain("/installer"), parent.path().string(), name, kTimeout);
    EXPECT_FALSE(refused) << name;
  }
  // A body past the size a release can have is stopped, not stored.
  auto tooLarge = PrivateDownload::fetch(plain("/installer"), parent.path().string(), "setup.deb",
                                         kTimeout, {}, installer_.size() - 1);
  ASSERT_FALSE(tooLarge);
  EXPECT_EQ(tooLarge.error().text(),
            fmt::format("파일이 허용된 크기({} 바이트)보다 큽니다", installer_.size() - 1));
  // The limit is inclusive: 20 bytes pass a limit of 20 and fail one of 19. The result is a
  // temporary, so its directory is gone again before the emptiness check.
  EXPECT_TRUE(PrivateDownload::fetch(plain("/installer"), parent.path().string(), "setup.deb",
                                     kTimeout, {}, installer_.size()));
  EXPECT_TRUE(fs::is_empty(parent.path()));
}

TEST_F(UpdateTransferTest, APrivateDownloadIsCreatedAfreshNeverThroughWhatWasThere) {
  TempDir parent;
  const fs::path victim = parent.path() / "victim";
  writeFile(victim, "keep me");
  // The link carries the installer's name in the parent directory. A download written straight to
  // that path would follow it and overwrite the victim.
  fs::create_symlink(victim, parent.path() / "setup.deb");

  auto first =
      PrivateDownload::fetch(plain("/installer"), parent.path().string(), "setup.deb", kTimeout);
  auto second =
      PrivateDownload::fetch(plain("/installer"), parent.path().string(), "setup.deb", kTimeout);
  ASSERT_TRUE(first) << first.error().text();
  ASSERT_TRUE(second) << second.error().text();
  // Both downloads are alive here, so the same parent and file name must still give two separate
  // directories.
  EXPECT_NE(first->directory(), second->directory());
  for (const PrivateDownload* download : {&*first, &*second}) {
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(download->path())));
    EXPECT_EQ(readFile(download->path()), installer_);
  }
  EXPECT_EQ(readFile(victim), "keep me");
}

TEST_F(UpdateTransferTest, RedirectsFollowedHereCarryWhatCurlWouldCarry) {
  struct Case {
    std::string path;
    std::string method;         // at the redirect's target
    std::string body;           // likewise
    std::string authorization;  // likewise
  };
  // A 303 drops the method and body, so "answer=42" arrives as a GET with nothing in it; a 307
  // keeps both. The credential stays on the same host and is left out when the host changes to
  // localhost.
  const std::vector<Case> cases = {
      {"/see-other", "GET", "", "Bearer t"},
      {"/temporary", "POST", "answer=42", "Bearer t"},
      {"/elsewhere", "POST", "answer=42", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    school::HttpRequest request;
    request.method = "POST";
    request.url = tls(c.path);
    request.body = "answer=42";
    request.headers = {{"Authorization", "Bearer t"},
                       {"Content-Type", "application/x-www-form-urlencoded"}};
    request.timeout = kTimeout;
    request.secureOnly = true;
    request.caFile = trusting().caFile;
    auto response = school::send(request);
    ASSERT_TRUE(response) << response.error().text();
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, "done");
    const auto requests = seen();
    ASSERT_FALSE(requests.empty());
    // The list grows over the cases, so the last entry belongs to this one. Only /form records, so
    // the redirecting routes add nothing.
    EXPECT_EQ(requests.back().method, c.method);
    EXPECT_EQ(requests.back().body, c.body);
    EXPECT_EQ(requests.back().authorization, c.authorization);
  }
}

}  // namespace
}  // namespace tollivan
