#pragma once

#include <memory>
#include <string>

namespace tollivan::platform {

// A lock on a file that one process of this user holds at a time, released when the object
// goes or the process ends in any way.
class InstanceLock {
 public:
  virtual ~InstanceLock() = default;
  // nullptr when another process holds it (or the file cannot be opened).
  static std::unique_ptr<InstanceLock> tryAcquire(const std::string& path);
};

}  // namespace tollivan::platform
