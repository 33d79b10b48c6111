#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "server/dashboard_log.h"

namespace tollivan::server {

// Follows the server's output files into the dashboard log, the way a pipe reader would:
// one log line per line written, each stream with its own mark. Once the part of a file read
// passes its size limit, that part moves to "<name>.1" at once, even while the server writes
// faster than the follower reads; the server keeps appending to the file.
class OutputFollower {
 public:
  struct Stream {
    std::string path;
    std::string prefix;  // put before each of its lines: "" or "[STDERR] "
  };
  static constexpr std::uint64_t kRotateAt = 10ull * 1024 * 1024;

  // Starts following from the files' current ends.
  OutputFollower(DashboardLog& log, std::vector<Stream> streams,
                 std::uint64_t rotateAt = kRotateAt);
  // Reads what is left, hands over a last unfinished line, and stops.
  ~OutputFollower();
  OutputFollower(const OutputFollower&) = delete;
  OutputFollower& operator=(const OutputFollower&) = delete;

  // The last line the stream with this prefix gave, or "".
  std::string lastLine(const std::string& prefix) const;

 private:
  struct Followed;
  void run(std::stop_token stop);
  // Reads on from the follower's place to the file's present end, into `buffer`. With
  // `rotating`, what was read is set aside each time it passes the limit.
  void readOn(Followed& f, std::span<char> buffer, bool rotating);
  // Sets the part of a full file that was read aside in "<name>.1"; `readOn` reads on to
  // the file's end. False when nothing could be set aside.
  bool rotate(Followed& f, const std::function<void()>& readOn);
  // Sends the lines collected from a stream to the log and empties the collection.
  void handOver(Followed& f);

  DashboardLog& log_;
  std::vector<Followed*> followed_;
  std::uint64_t rotateAt_;
  mutable std::mutex lastMu_;
  std::jthread thread_;
};

// The last `count` lines of a file, oldest first; a last line without a line end counts.
std::vector<std::string> lastLinesOfFile(const std::string& path, std::size_t count);

}  // namespace tollivan::server
