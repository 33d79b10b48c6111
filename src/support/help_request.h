#pragma once

#include <deque>
#include <string>

#include "bridge/json.h"
#include "common/error.h"

namespace tollivan::support {

// What the help request page sends.
struct HelpRequestData {
  std::string ReportType;
  std::string Title;
  std::string Message;
  std::string ContactName;
  std::string ContactEmail;
  std::string Category;
  bool IncludeLogs = false;
  bool IncludeScreen = false;
};

// Missing members and null keep their empty value; a member of the wrong type is refused.
void from_json(const Json& j, HelpRequestData& data);

// The running platform's names as the central service knows them ("linux", "amd64").
std::string platformOS();
std::string platformArch();

// The last `count` lines of the log joined with "\n", oldest first.
std::string lastLines(const std::deque<std::string>& log, std::size_t count);

// The device_info object stored with the row and sent to the central service.
Json deviceInfo(const std::string& logs, const std::string& screenshot);

// The report posted to the central service; its members come out in ascending name order.
Json centralReport(const HelpRequestData& data, const std::string& schoolName,
                   const std::string& schoolCode, const Json& deviceInfo);

}  // namespace tollivan::support
