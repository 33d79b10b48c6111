#pragma once

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/process.h"
#include "test_support.h"

namespace tollivan::testing_support {

// An Xvfb server on the first free display number from :91 on.
class VirtualDisplay {
 public:
  explicit VirtualDisplay(const std::string& geometry = "1280x900x24") {
    for (int number = 91; number < 140; ++number) {
      if (!claimable(number)) continue;
      platform::ProcessSpec command;
      command.program = "Xvfb";
      command.args = {":" + std::to_string(number), "-screen", "0", geometry, "-nolisten", "tcp"};
      command.output = platform::OutputMode::Discard;
      auto started = platform::Process::start(command);
      if (!started) continue;
      server_ = std::move(*started);
      name_ = ":" + std::to_string(number);
      // Another Xvfb may take the number between the look and the start: ours then ends, and
      // the socket there is the other's. The lock file names the server that won.
      if (eventually([&] { return lockHolder(number) == server_->pid() && accepts(number); })) {
        return;
      }
      server_->killTree();
      (void)server_->wait();
      server_.reset();
    }
  }
  ~VirtualDisplay() {
    if (server_) {
      // SIGTERM lets Xvfb remove its lock file and socket; a killed one leaves both behind.
      ::kill(server_->pid(), SIGTERM);
      (void)server_->wait();
    }
  }
  const std::string& name() const { return name_; }

 private:
  // The process named in a display's lock file, or 0.
  static long lockHolder(int number) {
    std::ifstream in("/tmp/.X" + std::to_string(number) + "-lock");
    long pid = 0;
    in >> pid;
    return pid;
  }

  // Whether the display's socket takes a connection: Xvfb makes the file a moment before it
  // listens, and a client that comes in between is refused.
  static bool accepts(int number) {
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool connected =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
  }

  // A display is taken while the server named in its lock file lives. The lock and socket of
  // a server that died without cleaning up are removed here.
  static bool claimable(int number) {
    const std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
    std::ifstream in(lock);
    if (in) {
      long pid = 0;
      in >> pid;
      if (pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM)) return false;
    } else if (std::filesystem::exists(socket)) {
      return false;  // a server without a lock file of ours: leave it alone
    }
    std::error_code ignored;
    std::filesystem::remove(lock, ignored);
    std::filesystem::remove(socket, ignored);
    return true;
  }

  std::unique_ptr<platform::Process> server_;
  std::string name_;
};

}  // namespace tollivan::testing_support
