/*
 * Picks what the process does from its arguments. The one-shot modes (screen capture, update
 * watch, operation list, package signing) are tried first and return before an App exists.
 * Otherwise the options are read in a loop, the App is made, its operations are bound to a table,
 * and control passes to serve mode or window mode, whose result is the exit code.
 */
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/automation_switch.h"
#include "app/bindings.h"
#include "app/operations.h"
#include "app/serve_mode.h"
#include "app/window_mode.h"
#include "platform/console.h"
#include "platform/desktop_notification.h"
#include "platform/screen_capture.h"
#include "update/publish.h"
#include "update/sentinel.h"
#include "update/update_trust.h"

namespace {

void printUsage() {
  std::cout << "usage: tollivan                       the dashboard window\n"
               "       tollivan --serve [--port N]    no window: page and bridge on 127.0.0.1\n"
               "       tollivan --sign-update PRIVATE_KEY_FILE PACKAGE\n"
               "                                      the signed manifest entry of a package\n"
               "       tollivan --operations          the page's operations and whether each\n"
               "                                      answers while the dashboard is locked\n";
}

}  // namespace

int main(int argc, char** argv) {
  tollivan::platform::useStartingConsole();
  const std::vector<std::string> args(argv + 1, argv + argc);
  // The program takes screen pictures for itself in a child of its own.
  if (args.size() == 2 && args[0] == "--capture-screen") {
    return tollivan::platform::captureScreenToFile(args[1]);
  }
  // The watch over an update installation, started by the program itself.
  if (!args.empty() && args[0] == "--update-sentinel") {
    tollivan::update::SentinelPlan plan;
    // Arguments that do not parse end the process with 2 before any watch starts.
    if (!tollivan::update::parseSentinelArguments({args.begin() + 1, args.end()}, plan)) return 2;
    return tollivan::update::runUpdateSentinel(plan);
  }
  // The switch counts only when it stands alone: "--operations x" falls through to the option
  // loop, which reports it as unknown and returns 2.
  if (args.size() == 1 && args[0] == "--operations") {
    std::cout << tollivan::describeOperations().dump(2) << "\n";
    return 0;
  }
  if (!args.empty() && args[0] == "--sign-update") {
    if (args.size() != 3) {
      printUsage();
      return 2;
    }
    // Exit codes tell the failures apart: 2 for a wrong number of arguments, 1 when the entry
    // cannot be made. The entry goes to standard output and the error to standard error, so
    // redirected output holds no error text.
    auto entry = tollivan::update::manifestEntry(args[1], args[2]);
    if (!entry) {
      std::cerr << "Error: " << entry.error().text() << "\n";
      return 1;
    }
    std::cout << *entry << "\n";
    return 0;
  }
  bool serve = false;
  int port = 0;
  std::string page = "/index.html";
  bool automation = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--serve") {
      serve = true;
    } else if (args[i] == "--port" && i + 1 < args.size()) {
      // The ++i consumes the value, so the loop does not take it for an option. A "--port" in last
      // place has no value, fails the condition above and ends as an unknown argument.
      port = std::atoi(args[++i].c_str());
    } else if (args[i] == "--page" && i + 1 < args.size()) {
      page = args[++i];  // a diagnostic page of the program, e.g. /bridge-check.html
    } else if (args[i] == "--automation" && tollivan::automationAllowed()) {
      // Where automationAllowed() is false, the same word falls through to the unknown argument
      // branch.
      automation = true;
    } else if (args[i] == "--help" || args[i] == "-h") {
      printUsage();
      return 0;
    } else {
      std::cerr << "Error: unknown argument " << args[i] << "\n";
      printUsage();
      return 2;
    }
  }

  // The C library reads the time zone once here, before any thread: threads that would do it
  // first at the same moment race inside it.
  tzset();
  // Declared before the table, so it is destroyed after it: the bound operations hold references
  // to this App. It also gets the arguments, to start an installed update with the same ones.
  auto app = std::make_unique<tollivan::App>(
      tollivan::App::Places::ofUser(), tollivan::systemWallClock(),
      tollivan::platform::notifyDesktop, tollivan::update::programUpdateTrust(), args);
  tollivan::bridge::OperationTable operations;
  tollivan::registerOperations(*app, operations);
  // Serve mode takes only the port; page and automation matter to the window alone.
  if (serve) return tollivan::runServeMode(*app, operations, port);
  return tollivan::runWindowMode(*app, operations, {.page = page, .automation = automation}, argc,
                                 argv);
}
