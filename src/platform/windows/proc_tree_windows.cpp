/*
 * Finds the processes that belong to a given one's tree, and ends them. Membership comes from two
 * sources: a walk over the parents' ids in the process list, and the tree's named job object. The
 * walk loses what lies below a process that has ended, which the job still knows. processTree
 * joins both, while killProcessTree ends the job and uses the walk only when that fails.
 */
#include "platform/windows/proc_tree_windows.h"

#include <algorithm>
#include <cstddef>
#include <unordered_map>
#include <vector>

#include "platform/windows/process_facts.h"
#include "platform/windows/unique_handle.h"

namespace tollivan::platform::windows {

namespace {

// Nothing for a process that has ended or cannot be opened, which leaves it and what is below it
// out of the walk.
std::optional<std::uint64_t> creationTimeOf(DWORD pid) {
  const UniqueHandle process(
      OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process || !isRunning(process.get())) return std::nullopt;
  return creationTime(process.get());
}

std::vector<DWORD> descendants(DWORD root) {
  std::vector<DWORD> found;
  const auto rootCreated = creationTimeOf(root);
  if (!rootCreated) return found;
  std::unordered_map<DWORD, std::vector<DWORD>> children;
  for (const ProcessEntry& entry : listProcesses()) {
    if (entry.pid != entry.parent) children[entry.parent].push_back(entry.pid);
  }
  std::vector<std::pair<DWORD, std::uint64_t>> frontier{{root, *rootCreated}};
  while (!frontier.empty()) {
    // Copied out, as pop_back and the push_back below would leave a reference dangling.
    const auto [parent, parentCreated] = frontier.back();
    frontier.pop_back();
    for (const DWORD child : children[parent]) {
      const auto created = creationTimeOf(child);
      // A child listed under a parent created at 500 but itself created at 300 belongs to an
      // earlier holder of that id.
      if (!created || *created < parentCreated) continue;
      if (std::find(found.begin(), found.end(), child) != found.end()) continue;
      found.push_back(child);
      frontier.push_back({child, *created});
    }
  }
  return found;
}

}  // namespace

HANDLE openTreeJob(DWORD pid, std::uint64_t created, DWORD access) {
  // The creation time in the name keeps a reused id from opening an earlier process's job. The
  // caller closes the handle, which is null when the job cannot be opened.
  return OpenJobObjectW(access, FALSE, treeJobName(pid, created).c_str());
}

std::vector<DWORD> jobMembers(HANDLE job) {
  // The list's header holds the counts; room for a few hundred ids is more than a tree has.
  constexpr std::size_t kRoom = 512;
  std::vector<std::byte> buffer(sizeof(JOBOBJECT_BASIC_PROCESS_ID_LIST) +
                                kRoom * sizeof(ULONG_PTR));
  auto* list = reinterpret_cast<JOBOBJECT_BASIC_PROCESS_ID_LIST*>(buffer.data());
  std::vector<DWORD> members;
  // ERROR_MORE_DATA still fills in the ids that fit, so a larger job gives a partial list instead
  // of none.
  if (!QueryInformationJobObject(job, JobObjectBasicProcessIdList, list,
                                 static_cast<DWORD>(buffer.size()), nullptr) &&
      GetLastError() != ERROR_MORE_DATA) {
    return members;
  }
  for (DWORD i = 0; i < list->NumberOfProcessIdsInList; ++i) {
    members.push_back(static_cast<DWORD>(list->ProcessIdList[i]));
  }
  return members;
}

std::vector<DWORD> processTree(DWORD pid) {
  // `pid` comes first and is returned even when the process is gone.
  std::vector<DWORD> tree{pid};
  auto add = [&tree](DWORD member) {
    if (std::find(tree.begin(), tree.end(), member) == tree.end()) tree.push_back(member);
  };
  for (const DWORD member : descendants(pid)) add(member);
  if (const auto created = creationTimeOf(pid)) {
    const UniqueHandle job(openTreeJob(pid, *created, JOB_OBJECT_QUERY));
    if (job) {
      for (const DWORD member : jobMembers(job.get())) add(member);
    }
  }
  return tree;
}

void killProcessTree(DWORD pid) {
  // While this handle is open the id cannot pass to another process, so the steps below keep to
  // the same root.
  const UniqueHandle root(
      OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!root || !ownedByCurrentUser(root.get())) return;
  if (const auto created = creationTime(root.get())) {
    const UniqueHandle job(openTreeJob(pid, *created, JOB_OBJECT_TERMINATE));
    if (job && TerminateJobObject(job.get(), 1)) return;
  }
  // No job to end it with: the root first, so that it starts no more, then what it started.
  const std::vector<DWORD> below = descendants(pid);
  // `below` had to be gathered before this, as descendants finds nothing under a root that no
  // longer runs.
  TerminateProcess(root.get(), 1);
  for (const DWORD member : below) {
    const UniqueHandle process(
        OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, member));
    // Checked for each member, since a tree can hold processes of another user.
    if (process && ownedByCurrentUser(process.get())) TerminateProcess(process.get(), 1);
  }
}

}  // namespace tollivan::platform::windows
