/*
 * Carries an update watch across a process boundary and runs it. sentinelArguments flattens a plan
 * into a list of words, and parseSentinelArguments rebuilds it in the new process.
 * runUpdateSentinel then detaches, runs the helper, records its output and exit code in files
 * named by UpdateMarks, and restarts the program only after a rollback.
 */
#include "update/sentinel.h"

#include <charconv>

#include "platform/file_write.h"
#include "platform/process.h"
#include "platform/process_image.h"
#include "update/update_marks.h"

namespace tollivan::update {
namespace {

// "exit status 3" → 3; an end by a signal counts as a failed helper.
int exitStatusOf(const std::string& text) {
  constexpr std::string_view kPrefix = "exit status ";
  // from_chars leaves this value alone when no number can be read, so text of another form ends as
  // 1.
  int code = 1;
  if (text.starts_with(kPrefix))
    std::from_chars(text.data() + kPrefix.size(), text.data() + text.size(), code);
  return code;
}

}  // namespace

std::vector<std::string> sentinelArguments(const SentinelPlan& plan) {
  // The word count ahead of the helper's command marks where it ends. With three helper words the
  // program stands at index 7 and its own arguments start at 8.
  std::vector<std::string> args = {plan.stateDir, plan.version, std::to_string(plan.programPid),
                                   std::to_string(plan.helperCommand.size())};
  args.insert(args.end(), plan.helperCommand.begin(), plan.helperCommand.end());
  args.push_back(plan.program);
  args.insert(args.end(), plan.programArgs.begin(), plan.programArgs.end());
  return args;
}

bool parseSentinelArguments(const std::vector<std::string>& args, SentinelPlan& plan) {
  if (args.size() < 5) return false;
  // The whole text must be a number: "12x" stops early and is refused, as is a minus sign, since
  // the target is unsigned.
  auto number = [](const std::string& text, std::size_t& into) {
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), into);
    return error == std::errc() && end == text.data() + text.size();
  };
  std::size_t pid = 0, words = 0;
  if (!number(args[2], pid) || !number(args[3], words) || words == 0 || args.size() < 4 + words + 1)
    return false;
  // The plan is written only after the checks, so a refused list leaves it unchanged. A count of
  // zero was refused because runUpdateSentinel takes the command's first word.
  plan.stateDir = args[0];
  plan.version = args[1];
  plan.programPid = static_cast<int>(pid);
  plan.helperCommand.assign(args.begin() + 4, args.begin() + 4 + static_cast<long>(words));
  plan.program = args[4 + words];
  plan.programArgs.assign(args.begin() + 5 + static_cast<long>(words), args.end());
  return true;
}

int runUpdateSentinel(const SentinelPlan& plan) {
  if (!platform::continueDetached()) return 1;
  const UpdateMarks marks(plan.stateDir);
  platform::ProcessSpec helper;
  helper.program = plan.helperCommand.front();
  helper.args.assign(plan.helperCommand.begin() + 1, plan.helperCommand.end());
  helper.output = platform::OutputMode::Files;
  helper.stdoutFile = marks.helperOutPath(plan.version);
  helper.stderrFile = marks.helperErrPath(plan.version);
  int code = 1;
  // A helper that cannot be started leaves its reason in the error file and keeps code 1, so the
  // code file is written on this path too.
  if (auto started = platform::Process::start(helper)) {
    Status ended = (*started)->wait();
    code = ended ? 0 : exitStatusOf(ended.error().text());
  } else {
    (void)writeFileAtomically(marks.helperErrPath(plan.version), started.error().text() + "\n",
                              0600);
  }
  (void)writeFileAtomically(marks.helperCodePath(plan.version), std::to_string(code) + "\n", 0600);
  // Other outcomes, a failed helper included, return 0 here; the code file tells them apart.
  if (code != kHelperRolledBack) return 0;
  // The new version never became healthy and the old one is back on disk: whatever is left
  // of the new one gives way to it.
  if (platform::runsProgram(plan.programPid, plan.program))
    platform::endProcess(plan.programPid, 5);
  (void)platform::replaceProcessImage(plan.program, plan.programArgs);
  // Reached only when the process image could not be replaced.
  return 1;
}

}  // namespace tollivan::update
