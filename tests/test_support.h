#pragma once

#include <cstdlib>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/process.h"

namespace tollivan::testing_support {

// A fresh directory under the temporary directory, removed with its content at the end.
class TempDir {
 public:
  TempDir();
  // Made under `parent` instead of the temporary directory.
  explicit TempDir(const std::filesystem::path& parent);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A copy of a program in a directory of its own under /tmp that every user may enter: a test
// that runs it as another user needs nothing inside the clone, which may be private (a
// clone in root's home). Removed with the object.
class ReachableCopy {
 public:
  explicit ReachableCopy(const std::filesystem::path& program);
  const std::filesystem::path& path() const { return path_; }

 private:
  TempDir dir_{"/tmp"};
  std::filesystem::path path_;
};

// What a sanitizer of the tests' build would read from the clone: another user cannot, and
// its program would end before it starts. `env` arguments that clear them.
std::vector<std::string> withoutCloneSanitizerOptions();

// A steady clock for back-offs and watches that would take minutes: every wait passes on
// this clock at once, after a short real pause so that processes and ports can move.
class FakeTime {
 public:
  std::chrono::steady_clock::time_point now() const {
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(offsetMs_.load());
  }
  // False when `stop` was requested before or during the wait.
  bool sleep(std::chrono::milliseconds span, std::stop_token stop) {
    std::mutex mu;
    std::condition_variable_any wake;
    std::unique_lock lock(mu);
    wake.wait_for(lock, stop, std::chrono::milliseconds(20), [] { return false; });
    if (stop.stop_requested()) return false;
    offsetMs_ += span.count();
    return true;
  }

 private:
  std::atomic<std::int64_t> offsetMs_{0};
};

// Starts a peer program and returns once it has printed its "ready" line.
std::unique_ptr<platform::Process> startPeer(const std::string& program,
                                             const std::vector<std::string>& args);

// True while the process exists and is not a zombie.
bool isAlive(int pid);

// Waits for `process` to end for at most `limit`; when it has not ended by then, ends it by
// force and answers false.
bool endsWithin(platform::Process& process, std::chrono::milliseconds limit);

// Polls `condition` until it holds or the deadline passes; returns its last value.
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds deadline = std::chrono::seconds(20));

// Gathers everything a pipe delivers, on a thread of its own, until the pipe ends.
class OutputCollector {
 public:
  explicit OutputCollector(platform::Pipe* pipe);
  ~OutputCollector();
  std::string text();
  bool contains(const std::string& piece) { return text().find(piece) != std::string::npos; }

 private:
  std::mutex mu_;
  std::string text_;
  std::thread reader_;
};

// What starts `program` with `args`, output kept apart.
platform::ProcessSpec command(std::string program, std::vector<std::string> args);

// The environment of a program run with a home of its own: this process's, without its
// HOME, XDG and session bus settings, with `home` as HOME and `runtime` as XDG_RUNTIME_DIR.
std::vector<std::string> ownHomeEnvironment(const std::filesystem::path& home,
                                            const std::filesystem::path& runtime);

// The SHA-256 of `bytes` in lower-case hex, and a text in capitals.
// Puts `setting` ("NAME=value") into `env` in place of any entry of the same name: the first
// entry of a name is the one a program sees.
void putSetting(std::vector<std::string>& env, const std::string& setting);

std::string sha256Hex(std::string_view bytes);
std::string upper(std::string text);

// Copies the substitute backend tree into `into`/backend and returns that path.
std::filesystem::path copyBackendFixture(const std::filesystem::path& into);

// Sets an environment variable for as long as the object lives; empty means unset.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::string& value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) previous_ = old;
    set(value);
  }
  ~ScopedEnv() { set(previous_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void set(const std::string& value) {
    if (value.empty()) {
      ::unsetenv(name_.c_str());
    } else {
      ::setenv(name_.c_str(), value.c_str(), 1);
    }
  }
  std::string name_;
  std::string previous_;
};

}  // namespace tollivan::testing_support
