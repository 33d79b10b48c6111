#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <thread>

namespace tollivan::testing_support {

// What a local user who took PostgreSQL's place would run: a listener that answers every
// login with a request for the password in clear text, and counts the logins that arrived
// and the passwords it was handed (never keeping one). Serves until stop() or its end.
class FakePostgres {
 public:
  // On a free TCP port of 127.0.0.1.
  static std::unique_ptr<FakePostgres> onLoopback();
  // On the Unix-domain socket `path`, made by this process and so owned by its user.
  static std::unique_ptr<FakePostgres> onSocket(const std::filesystem::path& path);
  ~FakePostgres();
  FakePostgres(const FakePostgres&) = delete;
  FakePostgres& operator=(const FakePostgres&) = delete;

  int port() const { return port_; }
  // Stops serving; connections made but not yet taken count as logins.
  void stop();
  int logins() const { return logins_; }
  int passwords() const { return passwords_; }

 private:
  FakePostgres(int listenFd, int port);
  void serve();
  void answer(int fd);

  int listenFd_;
  int port_;
  int wakeFd_ = -1;
  std::atomic<int> logins_{0};
  std::atomic<int> passwords_{0};
  std::thread server_;
};

}  // namespace tollivan::testing_support
