/*
 * Reports on standard error that no window can be opened, and returns 1 as the failure.
 */
#include <iostream>

#include "platform/desktop_shell.h"

namespace tollivan::platform {

int runDesktopShell(const DesktopShellSetup&, int, char**) {
  std::cerr << "Error: this build has no window (GTK and WebKitGTK were missing); use --serve"
            << std::endl;
  return 1;
}

}  // namespace tollivan::platform
