#pragma once

#include <string>
#include <string_view>

#include "common/error.h"

namespace tollivan::platform {

// Whether `path` is a regular file owned by root that nobody else may change: neither the
// file nor any directory above it is writable by anyone but root, and none is a symbolic
// link. Such a file may be run as root.
bool ownedByRootAndProtected(const std::string& path);

// The same for a directory: root owns it and every directory above it, none may be changed
// by anyone else, and none is a symbolic link. What root puts in it stays root's.
bool directoryOwnedByRootAndProtected(const std::string& path);

// A file of this user that nobody else can reach or replace: a new directory made by mkdtemp
// in `parentDir` (mode 0700) holding `name` (`mode`, 0700 unless given), created exclusively
// without following links. The directory and everything in it go when the object does.
class PrivateCopy {
 public:
  static Result<PrivateCopy> make(const std::string& parentDir, std::string_view name,
                                  std::string_view content, unsigned mode = 0700);
  PrivateCopy(PrivateCopy&& other) noexcept;
  PrivateCopy& operator=(PrivateCopy&&) = delete;
  ~PrivateCopy();

  const std::string& path() const { return path_; }

 private:
  PrivateCopy(std::string dir, std::string path) : dir_(std::move(dir)), path_(std::move(path)) {}
  std::string dir_;
  std::string path_;
};

}  // namespace tollivan::platform
