#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "common/error.h"
#include "common/log_sink.h"
#include "common/task_group.h"
#include "school/central_addresses.h"
#include "support/help_request.h"

namespace tollivan::support {

// Help requests: stored in the local database, copied to the central service, with the
// dashboard log and a picture of the screen when the user asks for them.
class HelpDesk {
 public:
  struct Deps {
    // Finds the backend tree (and so the local database) at each call.
    std::function<std::string()> backendDir;
    // The dashboard log, for the outcome of the central copy and of a failed capture.
    LogSink log;
    // The last `count` lines of the dashboard log joined with "\n", oldest first.
    std::function<std::string(std::size_t count)> recentLog;
    // The address the central copy is posted to.
    std::function<std::string()> feedbackURL;
    // The program that takes screen pictures (`<program> --capture-screen FILE`); empty
    // when unknown. The picture goes through a file in `tempDir`.
    std::string captureProgram;
    std::string tempDir;
    // A developer's own central service configured explicitly ("" for none): besides this
    // machine, the one place a report may go to in clear text.
    std::function<std::string()> developmentURL = [] { return school::developmentCentralURL(); };
    // A certificate authority trusted instead of the system's store; only tests set it.
    std::string caFile = "";
  };

  explicit HelpDesk(Deps deps) : deps_(std::move(deps)) {}
  // Waits for the central copies still being sent.
  ~HelpDesk() = default;
  // Waits for the central copies still being sent; nothing is logged after it returns
  // unless a new request comes.
  void finish() { tasks_.joinAll(); }
  HelpDesk(const HelpDesk&) = delete;
  HelpDesk& operator=(const HelpDesk&) = delete;

  // The primary monitor as "data:image/png;base64,...".
  Result<std::string> CaptureScreenshot() const;
  // Stores the request in the local database and posts a copy to the central service in the
  // background; the answer says only whether the local row was stored.
  Status SendHelpRequest(const HelpRequestData& data);

 private:
  // Posts the report once, without retry, and says in the dashboard log how it went.
  void sendToCentral(const std::string& url, const std::string& body) const;

  Deps deps_;
  // The central copies in flight; declared last so they end before the rest goes away.
  TaskGroup tasks_;
};

}  // namespace tollivan::support
