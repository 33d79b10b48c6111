#include "update/package_fields.h"

#include <fmt/format.h>

#include <string_view>

#include "common/trimmed.h"
#include "platform/file_io.h"
#include "platform/process.h"

namespace tollivan::update {

// dpkg-deb prints "Name: value" for each field asked for; its warnings, merged into the same
// stream, never start with a field's name.
Result<PackageFields> parsePackageFields(std::string_view output) {
  PackageFields fields;
  bool inOurs = false;
  while (!output.empty()) {
    const auto end = output.find('\n');
    const std::string_view line = output.substr(0, end);
    output = end == std::string_view::npos ? std::string_view{} : output.substr(end + 1);
    if (line.starts_with(' ') || line.starts_with('\t')) {
      // A name or version spread over lines could not be signed as one line of the text.
      if (inOurs) return fail("package field runs over several lines");
      continue;
    }
    inOurs = false;
    if (line.starts_with("Package:")) {
      inOurs = true;
      fields.name = trimmed(line.substr(8));
    } else if (line.starts_with("Version:")) {
      inOurs = true;
      fields.version = trimmed(line.substr(8));
    }
  }
  if (fields.name.empty()) return fail("package has no Package field");
  if (fields.version.empty()) return fail("package has no Version field");
  return fields;
}

Result<PackageFields> readPackageFields(int fd) {
  if (fd < 0) return fail("package: not an open file");
  // The child opens the file again and reads a description of its own: the caller's offset
  // stays where it was. A pipe would lose what the child read, so only files qualify.
  if (!platform::isRegularFile(fd)) return fail("package: not a regular file");
  platform::ProcessSpec command;
  command.program = "dpkg-deb";
  command.args = {"--field", platform::descriptorPath(fd), "Package", "Version"};
  std::string output;
  if (Status run = platform::runAndCollect(command, output); !run) {
    const std::string_view said = trimmed(output);
    return fail(fmt::format("not a Debian package: {}", said.empty() ? run.error().text() : said));
  }
  return parsePackageFields(output);
}

bool debianVersionIsNewer(const std::string& candidate, const std::string& installed) {
  if (installed.empty()) return true;
  platform::ProcessSpec command;
  command.program = "dpkg";
  command.args = {"--compare-versions", candidate, "gt", installed};
  command.output = platform::OutputMode::Discard;
  auto process = platform::Process::start(command);
  // Exit status 1 is "not newer"; anything else (a version dpkg takes for an option, no dpkg
  // at all) is no reason to install either.
  return process && (*process)->wait().has_value();
}

}  // namespace tollivan::update
