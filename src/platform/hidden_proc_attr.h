#pragma once

#include "platform/process.h"

namespace tollivan {

// Marks a child that must open no console window: the build, the server, Redis, MinIO
// and the installation script. It changes nothing else and starts nothing.
inline void hiddenProcAttr(platform::ProcessSpec& command) {
  command.hidden = true;
}

}  // namespace tollivan
