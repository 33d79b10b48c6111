/*
 * Runs the single-instance lock against real mutexes and pipes. A first acquire holds the lock;
 * while it lives, a further acquire of the same id returns null and makes the holder's callback
 * run. That callback comes on the holder's listener thread, so the tests wait on a counter instead
 * of reading it straight after acquire. The kill test has a child process hold the mutex, since a
 * test cannot kill itself.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

#include "platform/process.h"
#include "platform/single_instance.h"
#include "platform/windows/instance_pipe.h"
#include "platform/windows/test_child.h"

namespace tollivan::platform {
namespace {

// Counts the second starts an instance was asked about.
class Asks {
 public:
  // The function keeps a bare pointer to this object, so the Asks must be declared before the
  // instance that calls it: the instance is then destroyed first, and its destructor joins the
  // listener thread.
  std::function<void()> callback() {
    return [this] {
      std::lock_guard lock(mu_);
      ++count_;
      changed_.notify_all();
    };
  }
  // Waits until `count` asks came; the limit only keeps a broken build from hanging.
  bool reached(int count) {
    std::unique_lock lock(mu_);
    // The count is tested before the first sleep, so an ask that came before the wait is not
    // missed.
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return count_ >= count; });
  }
  int count() {
    std::lock_guard lock(mu_);
    return count_;
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  int count_ = 0;
};

// The process id keeps test programs running at the same time apart, and `what` keeps the tests of
// one program apart.
std::string uniqueId(const char* what) {
  return std::string("tollivan-test-") + what + "-" + std::to_string(GetCurrentProcessId());
}

TEST(SingleInstance, EachSecondStartAsksTheFirstToShowItself) {
  const std::string id = uniqueId("second");
  Asks asks;
  auto first = SingleInstance::acquire(id, asks.callback());
  ASSERT_NE(first, nullptr);
  for (int start = 1; start <= 3; ++start) {
    EXPECT_EQ(SingleInstance::acquire(id, [] { ADD_FAILURE() << "asked the second start"; }),
              nullptr);
    EXPECT_TRUE(asks.reached(start));
  }
  EXPECT_EQ(asks.count(), 3);
}

TEST(SingleInstance, TheLockGoesWithTheInstance) {
  const std::string id = uniqueId("release");
  auto first = SingleInstance::acquire(id, [] {});
  ASSERT_NE(first, nullptr);
  // The lock is the mutex's existence, not its ownership: a handle still open in this same process
  // would make the next acquire return null.
  first.reset();
  Asks asks;
  auto next = SingleInstance::acquire(id, asks.callback());
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(SingleInstance::acquire(id, [] {}), nullptr);
  EXPECT_TRUE(asks.reached(1));
}

// An instance killed while it held the lock leaves nothing that keeps the next start out.
TEST(SingleInstance, AKilledInstancesLockIsTakenOver) {
  const std::string id = uniqueId("killed");
  ProcessSpec holder;
  holder.program = windows::testChildPath();
  holder.args = {"mutex", id};
  holder.output = OutputMode::Merged;
  holder.hidden = true;
  auto started = Process::start(holder);
  ASSERT_TRUE(started) << started.error().text();
  char held[5] = {};
  // The child writes only after it has created the mutex, so these bytes prove the lock is held
  // before the next acquire; the fifth element stays NUL to end the string.
  ASSERT_TRUE((*started)->out()->read(held, 4));
  ASSERT_EQ(std::string(held), "held");
  // The child has the mutex but no pipe, so this call makes all 30 attempts, 100 ms apart, and
  // takes about three seconds.
  EXPECT_EQ(SingleInstance::acquire(id, [] {}), nullptr);
  (*started)->killTree();
  (void)(*started)->wait();
  EXPECT_NE(SingleInstance::acquire(id, [] {}), nullptr);
}

// The pipe lets in this user alone: its access list has one entry, for the user's SID.
TEST(SingleInstance, ThePipeAdmitsTheUserAlone) {
  const std::string id = uniqueId("pipe");
  auto first = SingleInstance::acquire(id, [] {});
  ASSERT_NE(first, nullptr);
  const std::wstring name = windows::instancePipeName(id);
  ASSERT_FALSE(name.empty());
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(GetNamedSecurityInfoW(name.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                  nullptr, &dacl, nullptr, &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  wchar_t* text = nullptr;
  ASSERT_TRUE(ConvertSecurityDescriptorToStringSecurityDescriptorW(
      descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr));
  EXPECT_EQ(std::wstring(text), windows::instancePipeSecurity());
  LocalFree(text);
  // `dacl` points into this block and is not freed on its own.
  LocalFree(descriptor);
}

}  // namespace
}  // namespace tollivan::platform
