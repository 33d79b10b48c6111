#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"

namespace tollivan::platform {

// Where a child's standard output and standard error go.
enum class OutputMode {
  Separate,  // each to a pipe of its own
  Merged,    // both into one pipe, in the order written
  Discard,   // to /dev/null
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

  virtual int pid() const = 0;
  // Standard output (both streams in Merged mode); nullptr in Discard mode.
  virtual Pipe* out() = 0;
  // Standard error; nullptr unless Separate.
  virtual Pipe* err() = 0;
  // Waits for the end of the process, once. A non-zero status reads "exit status 3",
  // an end by signal "signal: killed" (the signal's name as strsignal gives it, lower case).
  virtual Status wait() = 0;
  // Ends the process, its process group and every descendant found, by force. Safe to
  // call from another thread while wait() runs; does nothing once wait() has returned.
  virtual void killTree() = 0;
};

// Runs a program to its end and returns its output (both streams merged, in order).
// A start failure or a non-zero status is an error; the output gathered so far is kept
// in `output` either way.
Status runAndCollect(ProcessSpec command, std::string& output);

// The full path of an executable found on `path` (entries separated by ':'), or nullopt.
std::optional<std::string> lookPath(const std::string& name, const std::string& path);

// The caller's environment as "KEY=VALUE" entries.
std::vector<std::string> currentEnvironment();

}  // namespace tollivan::platform
