#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tollivan {

// The user's own program directory, put in front of PATH before the first build so that
// tools installed per user are found.
std::string shimsDir();

// Puts the shims directory in front of the program's own PATH unless PATH already holds
// its text; children started later inherit the change.
void ensureShimsDirOnPath();

// A Go version as go.mod and the go command write it: "1.22", "1.22.3", "1.21rc1".
// Ordered the way the go command orders them: a bare language line comes before its
// pre-releases, which come before its releases (1.21 < 1.21rc1 < 1.21.0 < 1.21.1).
struct GoVersion {
  enum class Stage { Line, Beta, Candidate, Release };

  int major = 0;
  int minor = 0;
  Stage stage = Stage::Line;
  // The patch of a release, or the number of a beta or release candidate.
  int number = 0;
  // As written, without the "go" prefix; what the user is shown.
  std::string text;

  std::strong_ordering operator<=>(const GoVersion& other) const;
  bool operator==(const GoVersion& other) const { return (*this <=> other) == 0; }
};

// Reads "1.22", "1.22.3", "1.21rc1", "1.21beta2", with or without a "go" prefix; nullopt
// for anything else.
std::optional<GoVersion> parseGoVersion(std::string_view text);

// The two lines of a go.mod that decide which Go can build the module.
struct GoModLines {
  // The go line: the oldest Go the module may be built with.
  std::optional<GoVersion> go;
  // The toolchain line ("go1.23.1"): the toolchain the go command would switch to if it
  // were allowed to download one. Never downloaded here.
  std::optional<std::string> toolchain;
};

GoModLines parseGoMod(std::string_view content);

// The oldest Go that can build a module with these lines, or nullopt when they ask for
// none. That is the go line's version, raised to 1.21 when the file also holds what older
// Go cannot read (a toolchain line, a patch or pre-release on the go line).
std::optional<GoVersion> minimumGo(const GoModLines& lines);

// The Go the backend is built with, and what the choice was made from.
struct GoChoice {
  // The go program to run; nullopt when none is installed or none satisfies go.mod.
  std::optional<std::string> go;
  // What the backend's go.mod asks for; nullopt without a go.mod or a go line.
  std::optional<GoVersion> required;
  // The newest Go found, fitting or not; nullopt when none is installed.
  std::optional<GoVersion> newestInstalled;

  // go.mod asks for a Go that is not installed: none at all, or none new enough.
  bool unmet() const { return required && !go; }
};

// Looks at every installed Go: <searchRoot>/go-*/bin/go (Debian's golang-1.NN-go packages),
// <searchRoot>/go/bin/go, go on the PATH, in the shims directory and in the usual manual
// install places; and picks the newest that satisfies `backendDir`'s go.mod. Each
// candidate's version is asked of the program itself once, and remembered while the file
// stays the same.
GoChoice chooseGoToolchain(const std::string& backendDir,
                           const std::string& searchRoot = "/usr/lib");

// The program's environment with GOTOOLCHAIN=local: whatever go.mod's toolchain line or the
// user's settings say, the go command runs as the installed toolchain and never downloads
// another one.
std::vector<std::string> localToolchainEnvironment();

// The dashboard's line for a choice whose go.mod is unmet.
std::string goTooOldMessage(const GoChoice& choice);

}  // namespace tollivan
