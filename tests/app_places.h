#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include "app/app.h"
#include "common/random.h"

namespace tollivan::testing_support {

// The places of a program that a test makes: its settings and state beneath the test's own
// directory, so that the user's lock and settings never reach the test, nor the test's them.
inline App::Places placesIn(const std::filesystem::path& dir) {
  return {.configDir = (dir / "config").string(), .stateDir = (dir / "state").string()};
}

// A directory of a test's own for the program it makes, under the temporary directory and
// gone with the object and all the program left there. It needs nothing but the standard
// library, so the tests of the Windows build use it too.
class ProgramHome {
 public:
  ProgramHome() {
    auto name = randHex(8);
    if (!name) throw std::runtime_error(name.error().text());
    path_ = std::filesystem::temp_directory_path() / ("tollivan-program-" + *name);
    std::filesystem::create_directories(path_);
  }
  ~ProgramHome() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ProgramHome(const ProgramHome&) = delete;
  ProgramHome& operator=(const ProgramHome&) = delete;

  App::Places places() const { return placesIn(path_); }

 private:
  std::filesystem::path path_;
};

}  // namespace tollivan::testing_support
