/*
 * Walks a tree depth first, a directory before its contents, handing the visitor an O_PATH
 * descriptor of each entry. walkTree opens the root; walkFrom recurses over the names namesIn has
 * collected. One descriptor stays open per level of depth, so very deep trees can run out.
 */
#include "platform/linux/tree_walk_linux.h"

#include <dirent.h>
#include <fcntl.h>

#include <vector>

#include "platform/linux/unique_fd.h"

namespace tollivan::platform {

namespace {

using Visit = std::function<bool(const WalkEntry&)>;

std::vector<std::string> namesIn(int dirFd) {
  std::vector<std::string> names;
  // An O_PATH descriptor cannot be read, so the same directory is opened again through it.
  const int listFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listFd < 0) return names;
  DIR* dir = ::fdopendir(listFd);
  if (dir == nullptr) {
    ::close(listFd);
    return names;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  return names;
}

// Visits the entry open at `fd` and, when it is a directory, what it holds. False when the
// walk is to end.
bool walkFrom(const UniqueFd& fd, const std::string& path, const Visit& visit) {
  struct stat info {};
  // O_PATH with O_NOFOLLOW opens a link itself instead of failing, so links are dropped here; true
  // lets the siblings go on.
  if (::fstat(fd.get(), &info) != 0 || S_ISLNK(info.st_mode)) return true;
  if (!visit(WalkEntry{.path = path, .fd = fd.get(), .info = info})) return false;
  if (!S_ISDIR(info.st_mode)) return true;
  for (const std::string& name : namesIn(fd.get())) {
    const UniqueFd child(::openat(fd.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!child.valid()) continue;  // gone meanwhile
    if (!walkFrom(child, path + "/" + name, visit)) return false;
  }
  return true;
}

}  // namespace

Status walkTree(const std::string& root, const Visit& visit) {
  const UniqueFd fd(::open(root.c_str(), O_PATH | O_CLOEXEC));
  if (!fd.valid()) return fail("cannot open " + root);
  // A walk the visitor ended early still counts as success.
  walkFrom(fd, root, visit);
  return ok();
}

}  // namespace tollivan::platform
