#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/error.h"

namespace tollivan::server {

// What the program remembers of the server it started, so that a later run can take it up
// again: the pid with its start time (a reused pid never matches both), the program version
// that started it, its backend tree, and its start as seconds since the epoch.
struct ServerRecord {
  int pid = 0;
  std::uint64_t startTicks = 0;
  std::string version;
  std::string backendDir;
  std::int64_t startedAt = 0;

  bool operator==(const ServerRecord&) const = default;
};

// Written atomically, readable by this user only.
Status writeServerRecord(const std::string& path, const ServerRecord& record);
// nullopt when there is none or it cannot be read as one.
std::optional<ServerRecord> readServerRecord(const std::string& path);
void removeServerRecord(const std::string& path);

}  // namespace tollivan::server
