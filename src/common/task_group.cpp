/*
 * Runs each task on its own thread and keeps the thread in a list guarded by mu_. A task's done
 * flag lets a later spawn join it; joinAll takes whatever remains.
 */
#include "common/task_group.h"

namespace tollivan {

void TaskGroup::spawn(std::function<void()> task) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::list<Entry> finished;
  {
    std::lock_guard lock(mu_);
    for (auto it = entries_.begin(); it != entries_.end();) {
      if (it->done->load()) {
        // The iterator steps on before its node moves to the other list.
        finished.splice(finished.end(), entries_, it++);
      } else {
        ++it;
      }
    }
    entries_.push_back({std::thread([task = std::move(task), done] {
                          task();
                          done->store(true);
                        }),
                        done});
  }
  // Joined outside the lock: a finished thread returns at once, but never under mu_.
  for (auto& entry : finished) entry.thread.join();
}

void TaskGroup::joinAll() {
  for (;;) {
    std::list<Entry> pending;
    {
      std::lock_guard lock(mu_);
      // Emptying the list under the lock leaves mu_ free during the joins, so a running task can
      // still spawn; the next round collects what it added.
      pending.swap(entries_);
    }
    if (pending.empty()) return;
    for (auto& entry : pending) entry.thread.join();
  }
}

}  // namespace tollivan
