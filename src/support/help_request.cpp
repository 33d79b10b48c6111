#include "support/help_request.h"

#include <fmt/format.h>

#include <chrono>

#include "app/app.h"
#include "common/backend_dir.h"
#include "db/admin.h"
#include "db/connection.h"
#include "school/central_addresses.h"
#include "school/http_client.h"

namespace tollivan::support {
namespace {

constexpr auto kCentralTimeout = std::chrono::seconds(15);
// Fixed texts the central service files reports under; the version here is the report
// format's, not the program's.
constexpr std::string_view kUserMode = "server";
constexpr std::string_view kReportAppVersion = "1.0.0";
constexpr std::string_view kPage = "dashboard";

constexpr std::string_view kCreateTable = R"(CREATE TABLE IF NOT EXISTS feedback_reports (
  id SERIAL PRIMARY KEY,
  report_type VARCHAR(20) NOT NULL DEFAULT 'feedback',
  status VARCHAR(20) NOT NULL DEFAULT 'new',
  priority VARCHAR(20) NOT NULL DEFAULT 'normal',
  title VARCHAR(200) NOT NULL,
  message TEXT NOT NULL,
  category VARCHAR(100),
  contact_email VARCHAR(200),
  contact_name VARCHAR(100),
  school_name VARCHAR(200),
  school_code VARCHAR(50),
  user_mode VARCHAR(20) DEFAULT 'teacher',
  app_version VARCHAR(50),
  page VARCHAR(100),
  device_info JSONB DEFAULT '{}',
  admin_note TEXT,
  created_at TIMESTAMPTZ DEFAULT NOW(),
  updated_at TIMESTAMPTZ DEFAULT NOW()
))";

constexpr std::string_view kInsert =
    "INSERT INTO feedback_reports (report_type, status, priority, title, message, category, "
    "contact_email, contact_name, school_name, school_code, user_mode, app_version, page, "
    "device_info, created_at, updated_at) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, NOW(), NOW())";

void readText(const Json& j, const char* name, std::string& into) {
  auto it = j.find(name);
  if (it != j.end() && !it->is_null()) into = it->get<std::string>();
}

void readFlag(const Json& j, const char* name, bool& into) {
  auto it = j.find(name);
  if (it != j.end() && !it->is_null()) into = it->get<bool>();
}

std::string schoolCode(db::Connection& conn) {
  auto rows = conn.query("SELECT code FROM schools LIMIT 1");
  if (!rows || !rows->next()) return "";
  return rows->textOrEmpty(0);
}

// Posts the report once, without retry, and says in the dashboard log how it went.
void sendToCentral(App& app, const std::string& url, const std::string& body) {
  if (Status valid = school::checkURL(url); !valid) {
    app.emitLog(
        fmt::format("[WARN] Central feedback request creation failed: {}", valid.error().text()));
    return;
  }
  school::HttpRequest request;
  request.method = "POST";
  request.url = url;
  request.headers = {{"Content-Type", "application/json"}};
  request.body = body;
  request.timeout = kCentralTimeout;
  auto status = school::sendDiscardingBody(request);
  if (!status) {
    app.emitLog(
        fmt::format("[WARN] Failed to send feedback to central server: {}", status.error().text()));
  } else if (*status == 200 || *status == 201) {
    app.emitLog("[INFO] Feedback successfully sent to central server.");
  } else {
    app.emitLog(fmt::format("[WARN] Central feedback report returned status: {}", *status));
  }
}

}  // namespace

void from_json(const Json& j, HelpRequestData& data) {
  if (!j.is_object()) throw Json::type_error::create(302, "a help request must be an object", &j);
  readText(j, "report_type", data.ReportType);
  readText(j, "title", data.Title);
  readText(j, "message", data.Message);
  readText(j, "contact_name", data.ContactName);
  readText(j, "contact_email", data.ContactEmail);
  readText(j, "category", data.Category);
  readFlag(j, "include_logs", data.IncludeLogs);
  readFlag(j, "include_screenshot", data.IncludeScreen);
}

std::string platformOS() {
#if defined(_WIN32)
  return "windows";
#elif defined(__APPLE__)
  return "darwin";
#else
  return "linux";
#endif
}

std::string platformArch() {
#if defined(__x86_64__) || defined(_M_X64)
  return "amd64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  return "arm64";
#elif defined(__i386__) || defined(_M_IX86)
  return "386";
#else
  return "unknown";
#endif
}

std::string lastLines(const std::deque<std::string>& log, std::size_t count) {
  const std::size_t first = log.size() > count ? log.size() - count : 0;
  std::string text;
  for (std::size_t i = first; i < log.size(); ++i) {
    if (i != first) text += '\n';
    text += log[i];
  }
  return text;
}

Json deviceInfo(const std::string& logs, const std::string& screenshot) {
  return Json{
      {"logs", logs}, {"screenshot", screenshot}, {"os", platformOS()}, {"arch", platformArch()}};
}

Json centralReport(const HelpRequestData& data, const std::string& schoolName,
                   const std::string& schoolCode, const Json& info) {
  // nlohmann's object keeps its members sorted by name.
  return Json{{"report_type", data.ReportType},
              {"title", data.Title},
              {"message", data.Message},
              {"category", data.Category},
              {"contact_email", data.ContactEmail},
              {"contact_name", data.ContactName},
              {"school_name", schoolName},
              {"school_code", schoolCode},
              {"user_mode", kUserMode},
              {"app_version", kReportAppVersion},
              {"page", kPage},
              {"device_info", info}};
}

}  // namespace tollivan::support

namespace tollivan {

Status App::SendHelpRequest(const support::HelpRequestData& data) {
  const std::string backend = findBackendDir();
  auto conn = db::getDBConn(backend);
  if (!conn) return Error::wrap("DB connection error", conn.error());
  // A table that cannot be made shows up as the insert's own error below.
  (void)conn->exec(support::kCreateTable);

  const std::string schoolName = db::schoolName(backend).value_or("");
  const std::string schoolCode = support::schoolCode(*conn);

  std::string logText;
  if (data.IncludeLogs) {
    std::lock_guard lock(serverLock);
    logText = support::lastLines(logs, 200);
  }
  std::string screenshot;
  if (data.IncludeScreen) {
    auto picture = CaptureScreenshot();
    if (picture) {
      screenshot = std::move(*picture);
    } else {
      emitLog(fmt::format("[WARN] Failed to capture screenshot: {}", picture.error().text()));
    }
  }

  const Json info = support::deviceInfo(logText, screenshot);
  std::string infoText = "{}";
  try {
    infoText = info.dump(-1, ' ', false, Json::error_handler_t::replace);
  } catch (const Json::exception&) {
  }
  const std::string params[] = {data.ReportType,
                                "new",
                                "normal",
                                data.Title,
                                data.Message,
                                data.Category,
                                data.ContactEmail,
                                data.ContactName,
                                schoolName,
                                schoolCode,
                                std::string(support::kUserMode),
                                std::string(support::kReportAppVersion),
                                std::string(support::kPage),
                                infoText};
  Status stored = conn->exec(support::kInsert, params);

  // The central copy goes out whatever became of the row; its outcome only reaches the log.
  std::string body;
  try {
    body = support::centralReport(data, schoolName, schoolCode, info)
               .dump(-1, ' ', false, Json::error_handler_t::replace);
  } catch (const Json::exception&) {
  }
  if (!body.empty()) {
    tasks_.spawn([this, url = school::getAdminWebURL() + "/api/feedback", body = std::move(body)] {
      support::sendToCentral(*this, url, body);
    });
  }
  return stored;
}

}  // namespace tollivan
