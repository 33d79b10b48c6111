#pragma once

#include <string>

#include "common/error.h"

namespace tollivan::platform::windows {

// A file held open so that others may only read it: while it is held nobody can write it,
// replace, rename or delete it, nor rename a directory above it. A program that only reads it
// (PowerShell running it as a script) opens it as usual. Its bytes are read through the same
// handle, so what was read is what stays there.
class HeldFile {
 public:
  static Result<HeldFile> open(const std::string& path);
  HeldFile(HeldFile&& other) noexcept;
  HeldFile& operator=(HeldFile&&) = delete;
  ~HeldFile();

  // The whole file; a file larger than `limit` bytes is refused.
  Result<std::string> read(std::size_t limit) const;
  // Lets the file go before the object does.
  void close();
  const std::string& path() const { return path_; }

 private:
  HeldFile(void* handle, std::string path) : handle_(handle), path_(std::move(path)) {}
  void* handle_;
  std::string path_;
};

// The full path of Windows PowerShell (powershell.exe under the system directory), never one
// found on the PATH or beside the program.
std::string windowsPowershellProgram();

}  // namespace tollivan::platform::windows
