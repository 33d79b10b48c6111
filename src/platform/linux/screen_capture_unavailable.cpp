#include <cstdio>

#include "platform/screen_capture.h"

namespace tollivan::platform {

int captureScreenToFile(const std::string&) {
  std::fprintf(stderr, "this build of the program has no screen capture (built without GTK)\n");
  return 1;
}

}  // namespace tollivan::platform
