#include <iostream>

#include "platform/desktop_shell.h"

namespace tollivan::platform {

// The window (Edge in app mode on the loopback transport) and the tray are not there yet.
int runDesktopShell(const DesktopShellSetup&, int, char**) {
  std::cerr << "Error: the window is not available on Windows yet; start with --serve\n";
  return 1;
}

}  // namespace tollivan::platform
