#include <windows.h>

#include <filesystem>

#include "platform/environment.h"
#include "platform/process.h"
#include "platform/windows/not_yet.h"
#include "platform/windows/wide_text.h"

namespace tollivan::platform {

// Child processes (hidden, in job objects, with their output in pipes or files) are not
// there yet: nothing is started or taken up.
Result<std::unique_ptr<Process>> Process::start(const ProcessSpec& command) {
  return windows::notAvailableYet("starting " + command.program);
}

Result<std::unique_ptr<Process>> Process::adopt(int pid, std::uint64_t) {
  return windows::notAvailableYet("taking up process " + std::to_string(pid));
}

std::optional<std::uint64_t> processStartTicks(int) {
  return std::nullopt;
}

Status runAndCollect(ProcessSpec command, std::string&) {
  return windows::notAvailableYet("running " + command.program);
}

namespace {

bool isFile(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

// A name without an extension is tried with each of PATHEXT's (".COM;.EXE;.BAT;.CMD" when
// it is not set), as the command interpreter does.
std::optional<std::string> withExtension(const std::filesystem::path& candidate) {
  if (candidate.has_extension() && isFile(candidate)) return candidate.string();
  std::string extensions = getEnv("PATHEXT");
  if (extensions.empty()) extensions = ".COM;.EXE;.BAT;.CMD";
  std::string_view rest(extensions);
  while (!rest.empty()) {
    const auto semicolon = rest.find(';');
    const std::string_view extension = rest.substr(0, semicolon);
    if (!extension.empty()) {
      std::filesystem::path withIt = candidate;
      withIt += std::string(extension);
      if (isFile(withIt)) return withIt.string();
    }
    if (semicolon == std::string_view::npos) break;
    rest.remove_prefix(semicolon + 1);
  }
  return std::nullopt;
}

}  // namespace

// Empty and relative entries are skipped: a supervisor should not run whatever happens to
// sit in its working directory.
std::optional<std::string> lookPath(const std::string& name, const std::string& path) {
  if (name.empty()) return std::nullopt;
  if (name.find_first_of("/\\") != std::string::npos) return withExtension(name);
  std::string_view rest(path);
  while (true) {
    const auto semicolon = rest.find(';');
    const std::filesystem::path dir(std::string(rest.substr(0, semicolon)));
    if (dir.is_absolute()) {
      if (auto found = withExtension(dir / name)) return found;
    }
    if (semicolon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(semicolon + 1);
  }
}

std::vector<std::string> currentEnvironment() {
  std::vector<std::string> result;
  wchar_t* block = GetEnvironmentStringsW();
  if (block == nullptr) return result;
  for (const wchar_t* entry = block; *entry != L'\0'; entry += wcslen(entry) + 1) {
    // Entries of the drives' current directories ("=C:=C:\...") are the shell's, not ours.
    if (entry[0] != L'=') result.push_back(windows::narrow(entry));
  }
  FreeEnvironmentStringsW(block);
  return result;
}

}  // namespace tollivan::platform
