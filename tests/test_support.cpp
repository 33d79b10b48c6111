/*
 * Gives the tests scratch directories, child processes, edited environment lists and ways to wait
 * for a result. A child is described by a ProcessSpec and started through platform::Process; its
 * output is read up to a ready line, or by a collector thread until the pipe ends. Failed set-up
 * throws and so ends the test there, while removing a directory ignores errors. endsWithin and
 * eventually bound their waits; startPeer waits until the peer is ready or its output ends.
 */
#include "test_support.h"

#include <fmt/format.h>
#include <openssl/sha.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <stdexcept>
#include <thread>
#include "test_locations.h"

namespace tollivan::testing_support {

namespace fs = std::filesystem;

platform::ProcessSpec command(std::string program, std::vector<std::string> args) {
  platform::ProcessSpec started;
  started.program = std::move(program);
  started.args = std::move(args);
  return started;
}

std::vector<std::string> ownHomeEnvironment(const fs::path& home, const fs::path& runtime) {
  std::vector<std::string> env = platform::currentEnvironment();
  std::erase_if(env, [](const std::string& e) {
    return e.starts_with("HOME=") || e.starts_with("XDG_") ||
           e.starts_with("DBUS_SESSION_BUS_ADDRESS=");
  });
  env.push_back("HOME=" + home.string());
  env.push_back("XDG_RUNTIME_DIR=" + runtime.string());
  // With the variable unset, a D-Bus client could look for a session bus by itself, so it gets an
  // address that leads to none.
  env.push_back("DBUS_SESSION_BUS_ADDRESS=disabled:");
  return env;
}

void putSetting(std::vector<std::string>& env, const std::string& setting) {
  // The '=' stays in the name, so "HOME=/x" replaces "HOME=/y" but not "HOMEPAGE=z". `setting`
  // must contain an '='.
  const std::string name = setting.substr(0, setting.find('=') + 1);
  std::erase_if(env, [&](const std::string& e) { return e.starts_with(name); });
  env.push_back(setting);
}

std::string sha256Hex(std::string_view bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  std::string hex;
  // Two digits with a leading zero for each byte: 10 becomes "0a", and the result has 64
  // characters.
  for (unsigned char b : digest) hex += fmt::format("{:02x}", b);
  return hex;
}

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

TempDir::TempDir() : TempDir(fs::temp_directory_path()) {}

TempDir::TempDir(const fs::path& parent) {
  // mkdtemp writes the chosen name over the six X's, so the string must be writable and holds the
  // real path afterwards.
  std::string pattern = (parent / "tollivan-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ReachableCopy::ReachableCopy(const fs::path& program) : path_(dir_.path() / program.filename()) {
  // mkdtemp makes the directory with mode 0700, which would keep other users out.
  fs::permissions(dir_.path(), fs::perms(0755));
  fs::copy_file(program, path_);
  fs::permissions(path_, fs::perms(0755));
}

std::vector<std::string> withoutCloneSanitizerOptions() {
  return {"env", "-u", "TSAN_OPTIONS", "-u", "LSAN_OPTIONS"};
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::unique_ptr<platform::Process> startPeer(const std::string& program,
                                             const std::vector<std::string>& args) {
  platform::ProcessSpec command;
  command.program = program;
  command.args = args;
  command.output = platform::OutputMode::Merged;
  auto process = platform::Process::start(command);
  if (!process) throw std::runtime_error("start peer: " + process.error().text());
  std::string seen;
  char buffer[64];
  // A read may end in the middle of the line, so the search runs over all text so far. Whatever
  // arrived along with the line is consumed here and is not seen by later reads of the pipe.
  while (seen.find("ready\n") == std::string::npos) {
    auto n = (*process)->out()->read(buffer, sizeof buffer);
    if (!n || *n == 0) throw std::runtime_error("peer ended before it was ready: " + seen);
    seen.append(buffer, *n);
  }
  return std::move(*process);
}

bool isAlive(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return false;
  std::string line;
  std::getline(stat, line);
  // The state follows the parenthesised program name.
  const auto close = line.rfind(')');
  // In "42 (my prog) S 1" the state is two characters after the last ')'; the last one counts
  // because the name may contain ')' itself.
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

bool endsWithin(platform::Process& process, std::chrono::milliseconds limit) {
  std::stop_source giveUp;
  // Nothing notifies `wake`: the wait ends at the limit or when the jthread's destructor requests
  // a stop. `giveUp` is declared first so that it outlives the thread that uses it.
  std::jthread timer([&giveUp, limit](std::stop_token finished) {
    std::mutex mu;
    std::condition_variable_any wake;
    std::unique_lock lock(mu);
    if (!wake.wait_for(lock, finished, limit, [] { return false; })) giveUp.request_stop();
  });
  if (process.waitUntilStopped(giveUp.get_token())) return true;
  process.killTree();
  return false;
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds deadline) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (std::chrono::steady_clock::now() < until) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // One more check after the deadline catches a condition that came true during the last sleep,
  // and checks once even for a zero deadline.
  return condition();
}

OutputCollector::OutputCollector(platform::Pipe* pipe) {
  reader_ = std::thread([this, pipe] {
    char buffer[4096];
    for (;;) {
      auto n = pipe->read(buffer, sizeof buffer);
      if (!n || *n == 0) return;
      // The lock is taken after the read, so text() does not block while the pipe is silent.
      std::lock_guard lock(mu_);
      text_.append(buffer, *n);
    }
  });
}

OutputCollector::~OutputCollector() {
  // Returns only once the pipe has ended, so the writing process must end or close its output
  // first, and the pipe must live until then.
  reader_.join();
}

std::string OutputCollector::text() {
  std::lock_guard lock(mu_);
  return text_;
}

fs::path copyBackendFixture(const fs::path& into) {
  const fs::path target = into / "backend";
  fs::copy(fs::path(test_locations::fixturesDir) / "backend", target, fs::copy_options::recursive);
  return target;
}

}  // namespace tollivan::testing_support
