/*
 * Registers the program's resolved path to start at login in `workingDir`.
 */
#include "app/app.h"
#include "platform/autostart.h"

namespace tollivan {

void registerStartup(const std::string& workingDir) {
  platform::registerAtLogin(platform::resolvedProgramPath(), workingDir);
}

}  // namespace tollivan
