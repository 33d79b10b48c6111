/*
 * Answers a capture call by printing the reason to stderr and returning 1, writing no file.
 */
#include <cstdio>

#include "support/screen_capture.h"

namespace tollivan::support {

int captureScreenToFile(const std::string&) {
  std::fprintf(stderr, "this build of the program has no screen capture (built without GTK)\n");
  return 1;
}

}  // namespace tollivan::support
