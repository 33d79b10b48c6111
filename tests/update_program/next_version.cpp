// The same program built as the next version, for the update tests.
#include "common/program_version.h"

namespace tollivan {

std::string_view programVersion() {
  return TOLLIVAN_TEST_PROGRAM_VERSION;
}

}  // namespace tollivan
