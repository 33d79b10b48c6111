#include "server/output_follower.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <vector>

#include "common/line_batch.h"
#include "common/line_splitter.h"
#include "platform/file_head.h"

namespace tollivan::server {

namespace fs = std::filesystem;

struct OutputFollower::Followed {
  Stream stream;
  std::uint64_t offset = 0;
  LineSplitter splitter;
  LineBatch batch;   // the lines of one read, on their way to the log
  std::string last;  // guarded by lastMu_
};

OutputFollower::OutputFollower(DashboardLog& log, std::vector<Stream> streams,
                               std::uint64_t rotateAt)
    : log_(log), rotateAt_(rotateAt) {
  for (Stream& stream : streams) {
    auto* followed = new Followed;
    followed->stream = std::move(stream);
    std::error_code ec;
    const auto size = fs::file_size(followed->stream.path, ec);
    if (!ec) followed->offset = size;
    followed_.push_back(followed);
  }
  thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
}

OutputFollower::~OutputFollower() {
  thread_.request_stop();
  thread_.join();
  for (Followed* followed : followed_) delete followed;
}

std::string OutputFollower::lastLine(const std::string& prefix) const {
  std::lock_guard lock(lastMu_);
  for (const Followed* followed : followed_) {
    if (followed->stream.prefix == prefix) return followed->last;
  }
  return "";
}

void OutputFollower::handOver(Followed& f) {
  if (f.batch.empty()) return;
  const std::span<const std::string_view> lines = f.batch.lines();
  log_.emitLines(f.stream.prefix, lines);
  {
    std::lock_guard lock(lastMu_);
    f.last.assign(lines.back());
  }
  f.batch.clear();
}

bool OutputFollower::rotate(Followed& f, const std::function<void()>& readOn) {
  const std::string aside = f.stream.path + ".1";
  // What was read moves aside, and whatever the server appends meanwhile stays in the file.
  if (auto moved = platform::moveFileHead(f.stream.path, aside, f.offset)) {
    f.offset -= *moved;
    return *moved > 0;
  }
  // A file system that cannot cut a file's head: copy it, read what came during the copy,
  // and empty it. Lines the server writes between that read and the truncation are lost;
  // the server itself never notices, since it appends.
  std::error_code ec;
  fs::copy_file(f.stream.path, aside, fs::copy_options::overwrite_existing, ec);
  // Server output can hold personal data: the copy is this user's alone.
  if (!ec) fs::permissions(aside, fs::perms::owner_read | fs::perms::owner_write, ec);
  if (ec) return false;
  readOn();
  fs::resize_file(f.stream.path, 0, ec);
  if (ec) return false;
  f.offset = 0;
  return true;
}

void OutputFollower::readOn(Followed& f, std::span<char> buffer, bool rotating) {
  std::ifstream in(f.stream.path, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(f.offset));
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const std::streamsize n = in.gcount();
    if (n <= 0) break;
    f.offset += static_cast<std::uint64_t>(n);
    f.splitter.feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)), f.batch);
    // One read's lines go to the log together: one lock, one time stamp and one event
    // for thousands of lines when the server floods its output.
    handOver(f);
    // A server that writes faster than this reads keeps the end out of reach: the limit is
    // checked after every read, not once the end is reached, or the file grows by all the
    // server writes meanwhile.
    if (rotating && f.offset >= rotateAt_) {
      // A file that cannot be set aside now is tried again at the next poll, not after every
      // read: the fallback copies the whole file each time.
      rotating = rotate(f, [&] { readOn(f, buffer, false); });
      // The rest of the file moved down, or was read and emptied: read on from its new place.
      in.clear();
      in.seekg(static_cast<std::streamoff>(f.offset));
    }
  }
}

void OutputFollower::run(std::stop_token stop) {
  std::vector<char> buffer(64 * 1024);
  auto readAll = [&](Followed& f) {
    std::error_code ec;
    const std::uint64_t size = fs::file_size(f.stream.path, ec);
    if (ec) return;
    // Emptied by a rotation (ours or someone's): read on from its new beginning.
    if (size < f.offset) f.offset = 0;
    if (size == f.offset) return;
    readOn(f, buffer, true);
  };
  std::mutex mu;
  std::condition_variable_any wake;
  for (;;) {
    for (Followed* f : followed_) readAll(*f);
    if (stop.stop_requested()) break;
    std::unique_lock lock(mu);
    wake.wait_for(lock, stop, std::chrono::milliseconds(50), [] { return false; });
  }
  // One last read after the stop, then the unfinished lines.
  for (Followed* f : followed_) {
    readAll(*f);
    f->splitter.finish([&](const std::string& line) { f->batch.add(line); });
    handOver(*f);
  }
}

std::vector<std::string> lastLinesOfFile(const std::string& path, std::size_t count) {
  std::vector<std::string> lines;
  if (count == 0) return lines;
  std::error_code ec;
  const std::uint64_t size = fs::file_size(path, ec);
  if (ec) return lines;
  std::ifstream in(path, std::ios::binary);
  // Reads backwards in blocks until enough line ends are seen, at most 4 MB.
  const std::uint64_t limit = std::min<std::uint64_t>(size, 4 * 1024 * 1024);
  std::string tail;
  std::uint64_t taken = 0;
  char block[64 * 1024];
  while (taken < limit && in) {
    const std::uint64_t want = std::min<std::uint64_t>(sizeof block, limit - taken);
    in.seekg(static_cast<std::streamoff>(size - taken - want));
    in.read(block, static_cast<std::streamsize>(want));
    const std::streamsize n = in.gcount();
    if (n <= 0) break;
    tail.insert(0, block, static_cast<std::size_t>(n));
    taken += static_cast<std::uint64_t>(n);
    if (static_cast<std::size_t>(std::count(tail.begin(), tail.end(), '\n')) > count) break;
  }
  LineSplitter splitter;
  std::vector<std::string> all;
  auto keep = [&](const std::string& line) { all.push_back(line); };
  // The first line may be cut off at the block's start unless the file begins there.
  std::string_view text = tail;
  if (taken < size) {
    const auto lf = text.find('\n');
    text = lf == std::string_view::npos ? std::string_view{} : text.substr(lf + 1);
  }
  splitter.feed(text, keep);
  splitter.finish(keep);
  const std::size_t first = all.size() > count ? all.size() - count : 0;
  lines.assign(all.begin() + static_cast<std::ptrdiff_t>(first), all.end());
  return lines;
}

}  // namespace tollivan::server
