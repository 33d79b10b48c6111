#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_access.h"

namespace tollivan::platform {

std::optional<FileAccess> fileAccess(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileAccess{
      .ownedByUser = info.st_uid == ::geteuid(),
      .groupWritable = (info.st_mode & S_IWGRP) != 0,
      .otherWritable = (info.st_mode & S_IWOTH) != 0,
  };
}

}  // namespace tollivan::platform
