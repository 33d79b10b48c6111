#include "app/automation_switch.h"

namespace tollivan {

// Weak, so that the test build replaces it at link time; nothing at run time can.
__attribute__((weak)) bool automationAllowed() {
  return false;
}

}  // namespace tollivan
