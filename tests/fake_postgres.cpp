/*
 * Plays the server's side of a PostgreSQL login on a background thread, up to the refusal of the
 * password. A factory opens the listening socket and the constructor starts serve(), which polls
 * it together with an eventfd and passes one connection at a time to answer(). stop() signals the
 * eventfd and joins the thread before it touches the listener itself, so the two never accept at
 * the same time. The counters are atomic because tests read them while the thread runs.
 */
#include "fake_postgres.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace tollivan::testing_support {

namespace {

// The protocol's codes of the requests that precede a login's start-up message.
constexpr std::uint32_t kSslRequest = 80877103;
constexpr std::uint32_t kGssRequest = 80877104;

// recv() may deliver less than asked for, so this loops until the buffer is full. False means the
// peer closed or an error came first, and the buffer may then be partly filled.
bool readExactly(int fd, void* buffer, std::size_t size) {
  auto* at = static_cast<char*>(buffer);
  while (size > 0) {
    const ssize_t n = ::recv(fd, at, size, 0);
    if (n <= 0) return false;
    at += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// MSG_NOSIGNAL keeps a client that has already hung up from killing the test process with SIGPIPE.
// A failed send just ends the attempt; the next read notices the lost connection.
void sendAll(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

std::uint32_t bigEndian(const unsigned char* p) {
  // Each byte is widened before the shift, since shifting a promoted int by 24 could reach its
  // sign bit. The bytes 0, 0, 1, 2 give 258.
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

std::string message(char type, const std::string& body) {
  // The length counts its own four bytes but not the type byte: a 4-byte body gives 8, and 9 bytes
  // are sent.
  const std::uint32_t length = htonl(static_cast<std::uint32_t>(body.size() + 4));
  std::string out(1, type);
  out.append(reinterpret_cast<const char*>(&length), 4);
  return out + body;
}

// Takes over the descriptor: it is closed on failure and returned on success. A failed socket()
// may be passed straight in.
int listening(int fd, const sockaddr* addr, socklen_t size) {
  if (fd < 0 || ::bind(fd, addr, size) != 0 || ::listen(fd, 16) != 0) {
    if (fd >= 0) ::close(fd);
    throw std::runtime_error(std::string("fake server cannot listen: ") + std::strerror(errno));
  }
  return fd;
}

}  // namespace

std::unique_ptr<FakePostgres> FakePostgres::onLoopback() {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int fd = listening(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0),
                           reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  // The port was left at 0 for the kernel to choose, so the real one has to be read back.
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  return std::unique_ptr<FakePostgres>(new FakePostgres(fd, ntohs(addr.sin_port)));
}

std::unique_ptr<FakePostgres> FakePostgres::onSocket(const std::filesystem::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string text = path.string();
  // Equality is refused as well, because the copy below includes the closing NUL.
  if (text.size() >= sizeof addr.sun_path) throw std::runtime_error("socket path too long");
  std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
  const int fd = listening(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0),
                           reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  // Open to everyone, as a socket that pretends to be the server's would be.
  ::chmod(text.c_str(), 0777);
  return std::unique_ptr<FakePostgres>(new FakePostgres(fd, 0));
}

FakePostgres::FakePostgres(int listenFd, int port) : listenFd_(listenFd), port_(port) {
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC);
  if (wakeFd_ < 0) throw std::runtime_error("eventfd failed");
  // Started last, since serve() uses wakeFd_ at once.
  server_ = std::thread([this] { serve(); });
}

FakePostgres::~FakePostgres() {
  stop();
  ::close(wakeFd_);
}

void FakePostgres::stop() {
  // After the first stop the thread is no longer joinable, so the destructor's call does nothing
  // and the listener is closed only once.
  if (!server_.joinable()) return;
  const std::uint64_t one = 1;
  (void)!::write(wakeFd_, &one, sizeof one);
  server_.join();
  // What the kernel accepted on the listener's behalf still reached it.
  ::fcntl(listenFd_, F_SETFL, O_NONBLOCK);
  // The listener is non-blocking by now, so accept4() fails once the backlog is empty and ends the
  // loop.
  while (true) {
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) break;
    ++logins_;
    ::close(fd);
  }
  ::close(listenFd_);
}

void FakePostgres::serve() {
  while (true) {
    pollfd fds[] = {{.fd = listenFd_, .events = POLLIN, .revents = 0},
                    {.fd = wakeFd_, .events = POLLIN, .revents = 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    // Checked before accepting, so a stop takes precedence and waiting connections are left for
    // stop() to count.
    if (fds[1].revents != 0) return;
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++logins_;
    answer(fd);
    ::close(fd);
  }
}

// Declines encryption, asks for the password in clear text and refuses whatever comes.
void FakePostgres::answer(int fd) {
  while (true) {
    unsigned char head[8];
    if (!readExactly(fd, head, sizeof head)) return;
    const std::uint32_t length = bigEndian(head);
    const std::uint32_t code = bigEndian(head + 4);
    // The lower bound keeps length - 8 from wrapping around, the upper one limits the allocation.
    // A bare encryption request has length 8 and leaves nothing more to read.
    if (length < 8 || length > 10000) return;
    std::vector<char> rest(length - 8);
    if (!rest.empty() && !readExactly(fd, rest.data(), rest.size())) return;
    if (code == kSslRequest || code == kGssRequest) {
      sendAll(fd, "N");
      // The client goes on over the same connection, with another request or its start-up message.
      continue;
    }
    break;  // the start-up message
  }
  const std::uint32_t cleartext = htonl(3);
  sendAll(fd, message('R', std::string(reinterpret_cast<const char*>(&cleartext), 4)));
  // Only the type and length are read; the password itself stays unread in the socket.
  unsigned char head[5];
  if (!readExactly(fd, head, sizeof head) || head[0] != 'p') return;
  ++passwords_;
  static constexpr char kRefusal[] = "SFATAL\0C28P01\0Mrefused\0";  // and the closing NUL
  // The explicit size keeps the NULs between the fields, at which a plain C string would end.
  sendAll(fd, message('E', std::string(kRefusal, sizeof kRefusal)));
}

}  // namespace tollivan::testing_support
