#include "app/automation_switch.h"

#include "common/replaceable.h"

namespace tollivan {

// Replaceable, so that the test build replaces it at link time; nothing at run time can.
TOLLIVAN_REPLACEABLE bool automationAllowed() {
  return false;
}

}  // namespace tollivan
