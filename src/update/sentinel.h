#pragma once

#include <string>
#include <vector>

namespace tollivan::update {

// What the watch over one update installation needs.
struct SentinelPlan {
  std::string stateDir;
  std::string version;
  int programPid = 0;
  // The root helper's command line (pkexec and the helper, or the helper alone for root).
  std::vector<std::string> helperCommand;
  // The program and its arguments, to start again when the helper undid the update.
  std::string program;
  std::vector<std::string> programArgs;
};

// The arguments after "--update-sentinel" that carry `plan`, and back.
std::vector<std::string> sentinelArguments(const SentinelPlan& plan);
bool parseSentinelArguments(const std::vector<std::string>& args, SentinelPlan& plan);

// The watch itself, in a process that outlives the program's own image: it runs the root
// helper with its output in the state directory, writes down how the helper ended, and when
// the helper undid the update it ends the failed program (if it still runs) and becomes the
// restored one with the same arguments. Detaches first, so the program's wait for it ends at
// once. Returns the process's exit status.
int runUpdateSentinel(const SentinelPlan& plan);

}  // namespace tollivan::update
