#include "platform/console.h"

namespace tollivan::platform {

// A Linux program always has the streams it was started with.
void useStartingConsole() {}

}  // namespace tollivan::platform
