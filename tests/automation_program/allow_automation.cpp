// The program as the window's WebDriver tests drive it.
#include "app/automation_switch.h"

namespace tollivan {

bool automationAllowed() {
  return true;
}

}  // namespace tollivan
