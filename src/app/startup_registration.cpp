#include "app/app.h"
#include "platform/autostart.h"

namespace tollivan {

void registerStartup() {
  platform::registerAtLogin(platform::resolvedProgramPath());
}

}  // namespace tollivan
