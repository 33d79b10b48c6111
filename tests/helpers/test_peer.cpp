// A small program that tests start as a real peer process:
//   test_peer listen PORT    listen on 127.0.0.1:PORT, print "ready", then wait
//   test_peer connect PORT   connect to 127.0.0.1:PORT, print "ready", then wait
//   test_peer sleep          print "ready", then wait
// It waits until killed; a closed standard input is no reason to end.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const char* mode = argv[1];
  if (std::strcmp(mode, "listen") == 0 || std::strcmp(mode, "connect") == 0) {
    if (argc < 3) return 2;
    const int port = std::atoi(argv[2]);
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = loopback(port);
    if (std::strcmp(mode, "listen") == 0) {
      const int yes = 1;
      setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
      if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 3;
      if (listen(fd, 16) != 0) return 3;
    } else if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      return 3;
    }
  } else if (std::strcmp(mode, "sleep") != 0) {
    return 2;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) pause();
}
