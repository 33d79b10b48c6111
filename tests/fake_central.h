#pragma once

// A stand-in for the central service: a real HTTP (or HTTPS) server on 127.0.0.1 whose
// answers a test chooses, and which remembers every request it got.

#include <httplib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tollivan::testing_support {

struct CentralRequest {
  std::string method;
  std::string path;
  std::string body;
  std::string contentType;
  std::string userAgent;  // "" when none was sent
  bool hadAuthorization = false;
};

class FakeCentral {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  // `port` 0 takes any free one.
  explicit FakeCentral(Handler handler, int port = 0)
      : handler_(std::move(handler)), server_(std::make_unique<httplib::Server>()) {
    start(port);
  }
  // The same over TLS with the given certificate and key (see tls_test_support.h): base() is
  // then an https address.
  FakeCentral(Handler handler, const std::string& certFile, const std::string& keyFile)
      : handler_(std::move(handler)),
        server_(std::make_unique<httplib::SSLServer>(certFile.c_str(), keyFile.c_str())),
        scheme_("https") {
    if (server_->is_valid()) start(0);
  }
  ~FakeCentral() {
    if (!thread_.joinable()) return;
    server_->stop();
    thread_.join();
  }
  FakeCentral(const FakeCentral&) = delete;
  FakeCentral& operator=(const FakeCentral&) = delete;

  bool bound() const { return port_ > 0; }
  std::string base() const { return scheme_ + "://127.0.0.1:" + std::to_string(port_); }
  std::vector<CentralRequest> requests() {
    std::lock_guard lock(mu_);
    return requests_;
  }

 private:
  void start(int port) {
    auto serve = [this](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard lock(mu_);
        requests_.push_back({req.method, req.path, req.body, req.get_header_value("Content-Type"),
                             req.get_header_value("User-Agent"), req.has_header("Authorization")});
      }
      handler_(req, res);
    };
    server_->Post(".*", serve);
    server_->Get(".*", serve);
    port_ = port == 0 ? server_->bind_to_any_port("127.0.0.1")
                      : (server_->bind_to_port("127.0.0.1", port) ? port : -1);
    if (port_ <= 0) return;
    // Binding also listens: connections wait in the backlog until the thread accepts.
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() does nothing to a server not yet running, which would then run on for good.
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  Handler handler_;
  std::unique_ptr<httplib::Server> server_;
  std::string scheme_ = "http";
  int port_ = 0;
  std::thread thread_;
  std::mutex mu_;
  std::vector<CentralRequest> requests_;
};

}  // namespace tollivan::testing_support
