#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "install_update/helper_step.h"
#include "platform/linux/unique_fd.h"

namespace tollivan::install_update {

// A user the helper can act as: its ids and supplementary groups, as a login would have.
struct Identity {
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;
};

// The identity of `uid` from the user database; none when it has no entry.
std::optional<Identity> identityOf(uid_t uid);

// How a child ran: its exit code, or 128 + the signal that ended it.
struct ChildExit {
  int code;
};

struct ChildOptions {
  // Its standard output is gathered here (up to 64 KiB) when given; otherwise it joins the
  // helper's standard error, so that the caller's lines on standard output stay only the
  // helper's own.
  std::string* captured = nullptr;
  // Its standard error goes nowhere.
  bool quiet = false;
  // Its standard input; /dev/null when not given.
  int stdinFd = -1;
  // The directory it starts in (entered while still root, so that the user it becomes needs
  // no way through the directories above); "/" when not given.
  int workDirFd = -1;
  // The user it runs as; root when not given.
  std::optional<Identity> as;
  // Entries added to the fixed environment (PATH, DEBIAN_FRONTEND).
  std::vector<std::string> environment;
};

// Runs `program` with an argument vector, never through a shell, with the fixed environment
// and no descriptor of the helper but the standard ones.
Step<ChildExit> runChild(const std::string& program, const std::vector<std::string>& args,
                         const ChildOptions& options = {});

// Opens `path` (relative to `dirFd` unless absolute) with the rights of `user` alone: a
// child that has become that user opens it and hands the descriptor back, so that no
// component of the path, swapped or not, is ever looked up with root's rights. The error
// is the errno of the open.
std::expected<platform::UniqueFd, int> openAs(const Identity& user, int dirFd,
                                              const std::string& path, int flags);

}  // namespace tollivan::install_update
