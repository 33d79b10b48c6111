/*
 * Runs the program without a window: events go to standard output while the main thread waits on
 * one flag. SIGINT, SIGTERM and the context's quit() set it, and the loop notices within about 100
 * ms. The server is then stopped before the process ends.
 */
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <thread>

#include "app/app.h"
#include "app/bindings.h"

namespace {

std::atomic<bool> stopRequested{false};

// Until the window exists the console is the page: every event is printed as it comes.
class ConsoleContext : public tollivan::ShellContext {
 public:
  void showWindow() override {}
  void quit() override { stopRequested = true; }
  void emit(const std::string& event, const std::vector<std::string>& args) override {
    // A server-log without arguments falls to the other branch, which prints the event's name and
    // drops any arguments.
    if (event == "server-log" && !args.empty()) {
      std::cout << args.front() << std::endl;
    } else {
      std::cout << "[" << event << "]" << std::endl;
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const bool startServer = std::find(args.begin(), args.end(), "--start") != args.end();

  auto app = tollivan::NewApp();
  tollivan::bridge::OperationTable operations;
  tollivan::registerOperations(*app, operations);

  // Set before startup, so that Ctrl+C during it still leads to StopServer.
  std::signal(SIGINT, [](int) { stopRequested = true; });
  std::signal(SIGTERM, [](int) { stopRequested = true; });
  app->startup(std::make_shared<ConsoleContext>());
  std::cout << "tollivan " << app->GetAppVersion() << " (console); backend tree: "
            << (app->backendDir.empty() ? "not found" : app->backendDir) << "; Ctrl+C quits"
            << std::endl;
  if (startServer) {
    // A failed start is reported but the program keeps waiting.
    if (auto started = app->StartServer(); !started) {
      std::cerr << "Error: " << started.error().text() << std::endl;
    }
  }
  while (!stopRequested) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  (void)app->StopServer();
  return 0;
}
