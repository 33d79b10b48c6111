// The central service client against a real HTTP server on loopback, run by the test: the
// same cases for whichever HTTP library the build uses (libcurl on Linux, WinHTTP on
// Windows).
#include "school/http_client.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <string>
#include <thread>

namespace tollivan::school {
namespace {

class LoopbackPeer {
 public:
  LoopbackPeer() {
    server_.Get("/hello", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content("hello " + req.get_header_value("X-Name"), "text/plain");
    });
    server_.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.status = 201;
      res.set_content(req.body, "application/json");
    });
    server_.Get("/moved", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("/hello");
    });
    server_.Get("/credentials", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.has_header("Authorization") ? "with" : "without", "text/plain");
    });
    server_.Get("/large", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(kMaxKeptBody + 1, 'x'), "text/plain");
    });
    // One request a connection: nothing is left for stop() to wait out.
    server_.set_keep_alive_max_count(1);
    port_ = server_.bind_to_any_port("127.0.0.1");
    // Binding also listens: connections wait in the backlog until the thread accepts.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() does nothing to a server not yet running, which would then run on for good.
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~LoopbackPeer() {
    server_.stop();
    thread_.join();
  }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  // Points at `target` from another origin.
  void redirectTo(const std::string& target) {
    server_.Get("/elsewhere", [target](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(target);
    });
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

HttpRequest get(std::string url) {
  HttpRequest request;
  request.url = std::move(url);
  return request;
}

TEST(HttpClient, GetsPostsAndFollowsRedirects) {
  LoopbackPeer peer;
  HttpRequest hello = get(peer.url("/hello"));
  hello.headers = {{"X-Name", "tollivan"}};
  auto answer = send(hello);
  ASSERT_TRUE(answer) << answer.error().text();
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->body, "hello tollivan");

  HttpRequest post = get(peer.url("/echo"));
  post.method = "POST";
  post.headers = {{"Content-Type", "application/json"}};
  post.body = R"({"school":"한빛초"})";
  answer = send(post);
  ASSERT_TRUE(answer) << answer.error().text();
  EXPECT_EQ(answer->status, 201);
  EXPECT_EQ(answer->body, post.body);

  for (const bool secureOnly : {false, true}) {
    HttpRequest moved = get(peer.url("/moved"));
    moved.headers = {{"X-Name", "again"}};
    moved.secureOnly = secureOnly;
    answer = send(moved);
    ASSERT_TRUE(answer) << answer.error().text();
    EXPECT_EQ(answer->body, "hello again") << secureOnly;
  }
}

TEST(HttpClient, CredentialsStayWithTheFirstOrigin) {
  LoopbackPeer first;
  LoopbackPeer second;
  first.redirectTo(second.url("/credentials"));
  for (const auto& [url, expected] :
       {std::pair{first.url("/credentials"), "with"}, {first.url("/elsewhere"), "without"}}) {
    HttpRequest request = get(url);
    request.headers = {{"Authorization", "Bearer not-a-real-token"}};
    auto answer = send(request);
    ASSERT_TRUE(answer) << answer.error().text();
    EXPECT_EQ(answer->body, expected) << url;
  }
}

TEST(HttpClient, WhatCarriesSecretsFollowsPlainHttpOnlyBackToItsFirstOrigin) {
  LoopbackPeer first;
  LoopbackPeer other;  // plain http on this machine, but not the address configured
  first.redirectTo(other.url("/hello"));
  struct Case {
    std::string path;
    bool secureOnly;
    bool carriesSecrets;
    std::string answer;  // the body, or the error's text
  };
  const Case cases[] = {
      {"/moved", false, true, "hello "},
      {"/elsewhere", true, false, "hello "},
      {"/elsewhere", false, true, "https가 아닌 주소는 허용되지 않습니다: " + other.url("/hello")},
  };
  for (const Case& c : cases) {
    HttpRequest request = get(first.url(c.path));
    request.secureOnly = c.secureOnly;
    request.carriesSecrets = c.carriesSecrets;
    auto answer = send(request);
    EXPECT_EQ(answer ? answer->body : answer.error().text(), c.answer) << c.path;
  }
}

TEST(HttpClient, FailuresSayWhatFailed) {
  LoopbackPeer peer;
  auto large = send(get(peer.url("/large")));
  ASSERT_FALSE(large);
  EXPECT_EQ(large.error().text(),
            "Get \"" + peer.url("/large") + "\": the answer is larger than 1048576 bytes");

  HttpRequest remote = get("http://central.example/api");
  remote.secureOnly = true;
  auto refused = send(remote);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(),
            "https가 아닌 주소는 허용되지 않습니다: http://central.example/api");

  // Port 1 (tcpmux) has no listener on any machine these tests run on: refused at once.
  const std::string closed = "http://127.0.0.1:1/hello";
  auto unreachable = send(get(closed));
  ASSERT_FALSE(unreachable);
  EXPECT_TRUE(unreachable.error().text().starts_with("Get \"" + closed + "\": "))
      << unreachable.error().text();
}

TEST(HttpClient, OnlyWebAddressesAndOnlyLoopbackInPlainHttp) {
  EXPECT_TRUE(checkURL("https://central.example/x"));
  EXPECT_FALSE(checkURL("ftp://central.example/x"));
  EXPECT_TRUE(isSecureOrLoopback("http://127.0.0.1:9/"));
  EXPECT_TRUE(isSecureOrLoopback("http://[::1]:9/"));
  EXPECT_FALSE(isSecureOrLoopback("http://10.0.0.1/"));
}

}  // namespace
}  // namespace tollivan::school
