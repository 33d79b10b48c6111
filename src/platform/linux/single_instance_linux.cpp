#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/environment.h"
#include "platform/single_instance.h"

// The lock is a Unix socket: $XDG_RUNTIME_DIR/<id>.sock, or a name in the abstract
// namespace when there is no runtime directory. Whoever listens on it is the instance; a
// second start connects, writes "show" and leaves. A socket file left by a killed instance
// refuses connections, which is how it is recognised as stale and replaced.

namespace tollivan::platform {

namespace {

class SocketInstance : public SingleInstance {
 public:
  SocketInstance(int fd, std::string path, std::function<void()> onSecondStart)
      : fd_(fd), path_(std::move(path)), onSecondStart_(std::move(onSecondStart)) {
    listener_ = std::thread([this] { serve(); });
  }
  ~SocketInstance() override {
    ::shutdown(fd_, SHUT_RDWR);  // wakes accept()
    listener_.join();
    ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }

 private:
  void serve() {
    for (;;) {
      const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;
      }
      char buffer[16] = {};
      const ssize_t n = ::read(client, buffer, sizeof buffer - 1);
      ::close(client);
      if (n >= 4 && std::strncmp(buffer, "show", 4) == 0) onSecondStart_();
    }
  }

  int fd_;
  std::string path_;
  std::function<void()> onSecondStart_;
  std::thread listener_;
};

// The socket address for `id`; `path` is set when it is a file.
socklen_t addressFor(const std::string& id, sockaddr_un& address, std::string& path) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  const std::string runtime = getEnv("XDG_RUNTIME_DIR");
  struct stat st {};
  if (!runtime.empty() && ::stat(runtime.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
      runtime.size() + id.size() + 7 < sizeof address.sun_path) {
    path = runtime + "/" + id + ".sock";
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  }
  // Abstract names are shared by all users of the machine: the user id keeps them apart.
  path.clear();
  const std::string name = id + "-" + std::to_string(::getuid());
  address.sun_path[0] = '\0';
  std::memcpy(address.sun_path + 1, name.c_str(), name.size());
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
}

bool askRunningInstance(const sockaddr_un& address, socklen_t length) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool answered = false;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0) {
    answered = ::write(fd, "show\n", 5) == 5;
  }
  ::close(fd);
  return answered;
}

}  // namespace

std::unique_ptr<SingleInstance> SingleInstance::acquire(const std::string& id,
                                                        std::function<void()> onSecondStart) {
  sockaddr_un address{};
  std::string path;
  const socklen_t length = addressFor(id, address, path);
  // A file socket must be unlinked before a new bind, so starts take turns on a lock file:
  // otherwise a second start could remove the socket the first has just bound.
  int turn = -1;
  if (!path.empty()) {
    turn = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (turn >= 0) ::flock(turn, LOCK_EX);
  }
  struct TurnRelease {
    int fd;
    ~TurnRelease() {
      if (fd >= 0) ::close(fd);
    }
  } release{turn};
  // Two starts at the same moment: the one that loses the bind asks the winner.
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (askRunningInstance(address, length)) return nullptr;
    if (!path.empty()) ::unlink(path.c_str());  // nobody listens: the file is stale
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) break;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 &&
        ::listen(fd, 8) == 0) {
      return std::make_unique<SocketInstance>(fd, path, std::move(onSecondStart));
    }
    ::close(fd);
  }
  // No lock can be had (no sockets at all): run rather than refuse to start.
  return std::make_unique<SingleInstance>();
}

}  // namespace tollivan::platform
