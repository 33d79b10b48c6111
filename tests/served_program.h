#pragma once

// One run of the real program in --serve mode with a home of its own, driven through the
// bridge as the page drives it.

#include <httplib.h>
#include <signal.h>

#include <filesystem>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>

#include "bridge/json.h"
#include "platform/process.h"
#include "test_locations.h"
#include "test_support.h"

namespace tollivan::testing_support {

namespace served_fs = std::filesystem;

// One run of the program in --serve mode, reached through its own bridge.
class ServedProgram {
 public:
  // `extraEnv`: settings added to the program's environment ("NAME=value").
  ServedProgram(const served_fs::path& work, const served_fs::path& home,
                const std::vector<std::string>& extraEnv = {}) {
    platform::ProcessSpec command;
    command.program = test_locations::program;
    command.args = {"--serve", "--port", "0"};
    command.workingDir = work.string();
    std::vector<std::string> env = testing_support::ownHomeEnvironment(home, work);
    env.push_back("XDG_CONFIG_HOME=" + (home / ".config").string());
    for (const std::string& setting : extraEnv) testing_support::putSetting(env, setting);
    command.env = env;
    auto started = platform::Process::start(command);
    if (!started) throw std::runtime_error(started.error().text());
    process_ = std::move(*started);
    out_ = std::make_unique<OutputCollector>(process_->out());
    err_ = std::make_unique<OutputCollector>(process_->err());
    const std::regex address(R"(http://127\.0\.0\.1:(\d+)/#token=([0-9a-f]{64}))");
    // The match points into `printed`, which must outlive it.
    std::string printed;
    std::smatch match;
    testing_support::eventually([&] {
      printed = out_->text();
      return std::regex_search(printed, match, address);
    });
    if (match.empty()) throw std::runtime_error("no address: " + out_->text() + err_->text());
    printed_ = printed;
    port_ = std::stoi(match[1]);
    token_ = match[2];
  }
  ~ServedProgram() {
    if (!process_) return;
    ::kill(process_->pid(), SIGTERM);
    (void)process_->wait();
  }

  // What the program printed before its address was read.
  const std::string& printed() const { return printed_; }
  // Waits for the end of a program that ends by itself; true when its status was 0.
  bool ended() {
    const bool clean = static_cast<bool>(process_->wait());
    dropProcess();
    return clean;
  }

  Json call(const std::string& method, const Json& args = Json::array()) {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(std::chrono::seconds(30));
    const Json request{{"id", 1}, {"method", method}, {"args", args}};
    auto answer = client.Post("/bridge/call", {{"Authorization", "Bearer " + token_}},
                              request.dump(), "application/json");
    if (!answer) return Json{{"ok", false}, {"error", "no answer"}};
    return Json::parse(answer->body);
  }
  bool running() {
    const Json status = call("GetStatus");
    return status.value("ok", false) && status["result"].value("isRunning", false);
  }
  // Asks the program to end, as a logout or `kill` does; true when it ended with status 0.
  bool terminate() {
    ::kill(process_->pid(), SIGTERM);
    const bool clean = static_cast<bool>(process_->wait());
    dropProcess();
    return clean;
  }
  // Asks the program to end and waits at most `limit`; false when it was still running then
  // (it is ended by force).
  bool terminateWithin(std::chrono::seconds limit) {
    ::kill(process_->pid(), SIGTERM);
    const bool ended = testing_support::endsWithin(*process_, limit);
    dropProcess();
    return ended;
  }
  // Ends the program alone, by force: its server, in a process group of its own, stays.
  void killByForce() {
    ::kill(process_->pid(), SIGKILL);
    (void)process_->wait();
    dropProcess();
  }

 private:
  // The readers finish with the pipes' end before the pipes themselves go.
  void dropProcess() {
    out_.reset();
    err_.reset();
    process_.reset();
  }

  std::unique_ptr<platform::Process> process_;
  std::unique_ptr<OutputCollector> out_, err_;
  std::string printed_;
  int port_ = 0;
  std::string token_;
};

}  // namespace tollivan::testing_support
