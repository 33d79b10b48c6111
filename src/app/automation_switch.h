#pragma once

namespace tollivan {

// Whether this build lets a WebDriver session drive its window (`--automation`). Only the
// test build says yes: a release has no such switch.
bool automationAllowed();

}  // namespace tollivan
