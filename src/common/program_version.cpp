#include "common/program_version.h"

#include "common/replaceable.h"

namespace tollivan {

// Replaceable, so that a build of the program as another version replaces it at link time;
// no setting or variable can change what a program says it is.
TOLLIVAN_REPLACEABLE std::string_view programVersion() {
  return TOLLIVAN_PROGRAM_VERSION;
}

std::string programUserAgent() {
  return "narveli-tollivan/" + std::string(programVersion());
}

}  // namespace tollivan
