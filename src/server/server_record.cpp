/*
 * Stores a server's record as a JSON object in a file, reads it back and deletes it. Writer and
 * reader must agree on the five keys, because the reader answers nullopt when one is absent or has
 * the wrong type.
 */
#include "server/server_record.h"

#include <filesystem>
#include <nlohmann/json.hpp>

#include "platform/file_write.h"

namespace tollivan::server {

using nlohmann::json;

Status writeServerRecord(const std::string& path, const ServerRecord& record) {
  const json text{{"pid", record.pid},
                  {"start_ticks", record.startTicks},
                  {"version", record.version},
                  {"backend_dir", record.backendDir},
                  {"started_at", record.startedAt}};
  // With `replace`, bytes that are not valid UTF-8, possible in a path, become U+FFFD instead of
  // making dump throw.
  return writeFileAtomically(path, text.dump(2, ' ', false, json::error_handler_t::replace) + "\n",
                             0600);
}

std::optional<ServerRecord> readServerRecord(const std::string& path) {
  auto text = readWholeFile(path);
  if (!text) return std::nullopt;
  // Malformed text yields a discarded value, which is not an object either, so one check covers
  // both.
  const json parsed = json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_object()) return std::nullopt;
  try {
    ServerRecord record;
    record.pid = parsed.at("pid").get<int>();
    record.startTicks = parsed.at("start_ticks").get<std::uint64_t>();
    record.version = parsed.at("version").get<std::string>();
    record.backendDir = parsed.at("backend_dir").get<std::string>();
    record.startedAt = parsed.at("started_at").get<std::int64_t>();
    // On POSIX, kill treats 0 and negative pids as process groups.
    if (record.pid <= 0) return std::nullopt;
    return record;
  } catch (const json::exception&) {
    return std::nullopt;
  }
}

void removeServerRecord(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

}  // namespace tollivan::server
