/*
 * Refuses window mode: points to --serve on standard error and returns exit code 1.
 */
#include <iostream>

#include "app/window_mode.h"

namespace tollivan {

int runWindowMode(App&, const bridge::OperationTable&, const std::string&, int, char**) {
  std::cerr << "Error: this build has no window (GTK and WebKitGTK were missing); use --serve"
            << std::endl;
  return 1;
}

}  // namespace tollivan
