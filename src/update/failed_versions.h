#pragma once

#include <string>

#include "common/clock.h"
#include "common/error.h"

namespace tollivan::update {

// The versions whose installation failed, was refused or was undone, with when that
// happened: such a version is not tried again for a day, so that a broken release is not
// downloaded every night and every start. A newer version is tried at once.
class FailedVersions {
 public:
  explicit FailedVersions(std::string path) : path_(std::move(path)) {}

  // Whether `version` failed less than 24 hours before `now`.
  bool failedRecently(const std::string& version, WallTime now) const;
  // Records the failure at `now`; entries older than a day are dropped on the way.
  Status record(const std::string& version, WallTime now);

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace tollivan::update
