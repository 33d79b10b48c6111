/*
 * Answers a request to hold off sleep with nullptr, since this build cannot ask the system.
 */
#include <atomic>
#include <cstdio>

#include "platform/sleep_inhibitor.h"

namespace tollivan::platform {

std::shared_ptr<void> holdSleepInhibitor(std::string_view, std::string_view) {
  static std::atomic<bool> told{false};
  // exchange lets just one caller through, even when threads race.
  if (!told.exchange(true)) {
    std::fprintf(stderr,
                 "tollivan: cannot keep the PC from sleeping: this build of the program has no "
                 "D-Bus client (built without GIO)\n");
  }
  return nullptr;
}

}  // namespace tollivan::platform
