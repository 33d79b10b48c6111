#include <windows.h>

#include "platform/single_instance.h"
#include "platform/windows/wide_text.h"

namespace tollivan::platform {

namespace {

// A named mutex of the user's session; it goes with the last handle, also when the process
// ends in any way.
class MutexInstance final : public SingleInstance {
 public:
  explicit MutexInstance(HANDLE mutex) : mutex_(mutex) {}
  ~MutexInstance() override { CloseHandle(mutex_); }

 private:
  HANDLE mutex_;
};

}  // namespace

// The second start does not yet ask the first to show its window (the named pipe is not
// there yet): it only gives up.
std::unique_ptr<SingleInstance> SingleInstance::acquire(const std::string& id,
                                                        std::function<void()>) {
  const std::wstring name = L"Local\\" + windows::widen(id);
  const HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
  if (mutex == nullptr) return nullptr;
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);
    return nullptr;
  }
  return std::make_unique<MutexInstance>(mutex);
}

}  // namespace tollivan::platform
