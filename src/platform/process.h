#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "common/error.h"

namespace tollivan::platform {

// Where a child's standard output and standard error go.
enum class OutputMode {
  Separate,  // each to a pipe of its own
  Merged,    // both into one pipe, in the order written
  Discard,   // to /dev/null
  Files,     // appended to the files named by stdoutFile and stderrFile (made 0600)
  Inherit,   // the caller's own standard output and error
};

// What to start. The program is started with an argument vector, never through a shell.
struct ProcessSpec {
  std::string program;            // a path, or a bare name looked up on the PATH
  std::vector<std::string> args;  // arguments after the program name
  std::string workingDir;         // empty: the caller's working directory
  // "KEY=VALUE" entries; nullopt inherits the caller's environment.
  std::optional<std::vector<std::string>> env;
  OutputMode output = OutputMode::Separate;
  // Asks for no console window. Windows honours it; Linux has no console windows to hide.
  bool hidden = false;
  // For OutputMode::Files.
  std::string stdoutFile = {};
  std::string stderrFile = {};
  // A session of its own instead of only a process group: the child is not ended with the
  // program's terminal or login session, and outlives the program.
  bool ownSession = false;
};

// The read end of a child's output pipe.
class Pipe {
 public:
  virtual ~Pipe() = default;
  // Reads up to `size` bytes; 0 means the end of the stream.
  virtual Result<std::size_t> read(char* buffer, std::size_t size) = 0;
  virtual void close() = 0;
};

// A started child process, in a process group of its own.
class Process {
 public:
  virtual ~Process() = default;

  static Result<std::unique_ptr<Process>> start(const ProcessSpec& command);
  // Takes up a running process that this program did not start (or started in an earlier
  // run): `startTicks` (see processStartTicks) proves it is still the same process. Its
  // output is not reachable, and its exit status is not known.
  static Result<std::unique_ptr<Process>> adopt(int pid, std::uint64_t startTicks);

  virtual int pid() const = 0;
  // Standard output (both streams in Merged mode); nullptr in Discard mode.
  virtual Pipe* out() = 0;
  // Standard error; nullptr unless Separate.
  virtual Pipe* err() = 0;
  // Waits for the end of the process, once. A non-zero status reads "exit status 3",
  // an end by signal "signal: killed" (the signal's name as strsignal gives it, lower case).
  virtual Status wait() = 0;
  // Waits for the end of the process until `stop` is requested; nullopt then, and the
  // process runs on. Once only, like wait().
  virtual std::optional<Status> waitUntilStopped(std::stop_token stop) = 0;
  // Ends the process, its process group and every descendant found, by force. Safe to
  // call from another thread while wait() runs; does nothing once wait() has returned.
  virtual void killTree() = 0;
  // Asks the process and its tree to end (SIGTERM), and ends what is left by force after
  // `grace`. Returns once the process has ended and been waited for by its waiter, or the
  // force was used. Needs a waiter (wait or waitUntilStopped) running on another thread.
  virtual void terminateTree(std::chrono::milliseconds grace) = 0;
  // Lets the process run on after this object is gone: the destructor no longer ends it.
  virtual void release() = 0;
};

// The start time of a live process in clock ticks since boot (which, with the pid, names
// one process for good), or nullopt when it is gone or has ended but is not yet reaped.
std::optional<std::uint64_t> processStartTicks(int pid);

// Runs a program to its end and returns its output (both streams merged, in order).
// A start failure or a non-zero status is an error; the output gathered so far is kept
// in `output` either way.
Status runAndCollect(ProcessSpec command, std::string& output);

// The full path of an executable found on `path` (entries separated by ':'), or nullopt.
std::optional<std::string> lookPath(const std::string& name, const std::string& path);

// The caller's environment as "KEY=VALUE" entries.
std::vector<std::string> currentEnvironment();

}  // namespace tollivan::platform
