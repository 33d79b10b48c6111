#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/error.h"

// Files by descriptor, for what must keep one file open while it is checked and handed on
// (a downloaded update). Errors read like "open <path>: no such file or directory".
namespace tollivan::platform {

// An existing file, for reading.
Result<int> openForReading(const std::string& path);
// A file for writing, made (0644) or emptied.
Result<int> openForWriting(const std::string& path);
// A new file for reading and writing with `mode`; fails when anything, a link included,
// is already at `path`.
Result<int> createExclusively(const std::string& path, unsigned mode);
void closeFile(int fd);

// Writes all of `bytes`; the error reads "write: <reason>".
Status writeAll(int fd, std::string_view bytes);
// Reads up to `size` bytes at `offset`, leaving the descriptor's own offset alone; 0 at the
// end. The error is the reason alone.
Result<std::size_t> readAt(int fd, char* buffer, std::size_t size, std::uint64_t offset);
// Tells the system the file will be read from start to end.
void adviseSequentialRead(int fd);
// Whether the descriptor is open on a regular file.
bool isRegularFile(int fd);
// A path by which a child process opens the same file as the descriptor.
std::string descriptorPath(int fd);

// A new directory only this user may enter, named after `pattern` whose last six characters
// are "XXXXXX"; the error reads "mkdtemp <pattern>: <reason>".
Result<std::string> makeTemporaryDirectory(const std::string& pattern);
void removeFile(const std::string& path);
void removeEmptyDirectory(const std::string& path);

}  // namespace tollivan::platform
