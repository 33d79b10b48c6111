#include <iostream>

#include "platform/screen_capture.h"

namespace tollivan::platform {

// The screenshot (GDI and the Imaging Component's PNG encoder) is not there yet.
int captureScreenToFile(const std::string&) {
  std::cerr << "screen capture: not available on Windows yet\n";
  return 1;
}

}  // namespace tollivan::platform
