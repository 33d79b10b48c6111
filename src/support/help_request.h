#pragma once

#include <nlohmann/json.hpp>
#include <string>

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

// The running platform's names as the central service knows them ("linux", "amd64").
std::string platformOS();
std::string platformArch();

// The device_info object stored with the row and sent to the central service.
nlohmann::json deviceInfo(const std::string& logs, const std::string& screenshot);

// The report posted to the central service; its members come out in ascending name order.
nlohmann::json centralReport(const HelpRequestData& data, const std::string& schoolName,
                             const std::string& schoolCode, const nlohmann::json& deviceInfo);

}  // namespace tollivan::support
