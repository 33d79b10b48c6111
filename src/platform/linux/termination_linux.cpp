#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/termination.h"

namespace tollivan::platform {

namespace {

// The write end of the pipe that carries a termination request to the waiting thread.
int requestPipe = -1;

void onSignal(int) {
  const int saved = errno;
  const char byte = 1;
  // Async-signal-safe; a full pipe means a request is already waiting.
  [[maybe_unused]] const ssize_t n = ::write(requestPipe, &byte, 1);
  errno = saved;
}

}  // namespace

void onTerminationRequest(std::function<void()> onTerminate) {
  // A handler rather than a blocked set: libraries start threads of their own before main
  // (JavaScriptCore does), and a signal that reached one of those with the default action
  // would end the program on the spot and leave its server running.
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  // Only the write end may not block; the waiting thread sleeps on the read end.
  ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) & ~O_NONBLOCK);
  requestPipe = fds[1];
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: the call the receiving thread was blocked in returns, which is also where
  // ThreadSanitizer builds run a handler they had to hold back.
  action.sa_flags = 0;
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
  std::thread([readEnd = fds[0], onTerminate = std::move(onTerminate)] {
    char byte = 0;
    while (::read(readEnd, &byte, 1) < 0 && errno == EINTR) {
    }
    onTerminate();
  }).detach();
}

}  // namespace tollivan::platform
