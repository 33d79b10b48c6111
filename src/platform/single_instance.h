#pragma once

#include <functional>
#include <memory>
#include <string>

namespace tollivan::platform {

// The lock that keeps one instance of the program per user. The first start holds it;
// a later start asks the holder to show its window and gives up.
class SingleInstance {
 public:
  virtual ~SingleInstance() = default;

  // Takes the lock named `id`, calling `onSecondStart` (on a thread of its own) each time
  // another start asks. Returns nullptr when another instance holds the lock and was asked
  // to show itself. A lock left behind by a killed instance is taken over.
  static std::unique_ptr<SingleInstance> acquire(const std::string& id,
                                                 std::function<void()> onSecondStart);
};

}  // namespace tollivan::platform
