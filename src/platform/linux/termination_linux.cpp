#include <pthread.h>
#include <signal.h>

#include <thread>

#include "platform/termination.h"

namespace tollivan::platform {

void onTerminationRequest(std::function<void()> onTerminate) {
  // Blocked here, the signals stay blocked in every thread started later, so only the
  // waiting thread below ever receives them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::thread([signals, onTerminate = std::move(onTerminate)] {
    int received = 0;
    sigwait(&signals, &received);
    onTerminate();
  }).detach();
}

}  // namespace tollivan::platform
