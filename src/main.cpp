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
    if (event == "server-log" && !args.empty()) {
      std::cout << args.front() << std::endl;
    } else {
      std::cout << "[" << event << "]" << std::endl;
    }
  }
};

}  // namespace

int main() {
  auto app = tollivan::NewApp();
  tollivan::bridge::OperationTable operations;
  tollivan::registerOperations(*app, operations);
  app->setContext(std::make_shared<ConsoleContext>());

  std::signal(SIGINT, [](int) { stopRequested = true; });
  std::signal(SIGTERM, [](int) { stopRequested = true; });
  app->emitLog("✅ [DASHBOARD] tollivan 콘솔 모드로 시작했습니다. Ctrl+C로 종료합니다.");
  while (!stopRequested) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return 0;
}
