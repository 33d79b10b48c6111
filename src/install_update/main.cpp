// The root helper pkexec runs to install a signed update; see install_update.h.
#include <iostream>
#include <string>
#include <vector>

#include "install_update/helper_config.h"
#include "install_update/install_update.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return tollivan::install_update::runInstallUpdate(tollivan::install_update::builtInConfig(), args,
                                                    std::cout, std::cerr);
}
