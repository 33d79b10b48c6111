#pragma once

#include <functional>

namespace tollivan::platform {

// Calls `onTerminate` once, on a thread of its own, when the program is asked to end
// (Ctrl+C or a termination request), whichever thread the request reaches.
void onTerminationRequest(std::function<void()> onTerminate);

}  // namespace tollivan::platform
