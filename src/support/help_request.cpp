/*
 * Stores a help request as a row in the local database and posts the same report as JSON to the
 * central service from a background task. SendHelpRequest first gathers the school's name and
 * code, the log and the picture, and builds both copies from them. The caller gets the result of
 * the insert, while the outcome of the post goes only to the dashboard log. Without a database
 * connection the request ends before either copy is made.
 */
#include "support/help_request.h"

#include <fmt/format.h>

#include <chrono>

#include "db/admin.h"
#include "db/connection.h"
#include "school/http_client.h"
#include "support/help_desk.h"

namespace tollivan::support {
namespace {

using Json = nlohmann::json;

// The destructor and finish() wait for posts in flight, so a longer timeout can also hold up
// shutdown.
constexpr auto kCentralTimeout = std::chrono::seconds(15);
// Fixed texts the central service files reports under; the version here is the report
// format's, not the program's.
constexpr std::string_view kUserMode = "server";
constexpr std::string_view kReportAppVersion = "1.0.0";
constexpr std::string_view kPage = "dashboard";

// An existing table is left as it is, so a column added here does not reach databases that already
// have the table. The lengths are limits on the user's input too: a title of more than 200
// characters makes the insert fail.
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

// The placeholders are filled by position from the params array in SendHelpRequest; a change to
// the column order must be made in both places.
constexpr std::string_view kInsert =
    "INSERT INTO feedback_reports (report_type, status, priority, title, message, category, "
    "contact_email, contact_name, school_name, school_code, user_mode, app_version, page, "
    "device_info, created_at, updated_at) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, NOW(), NOW())";

// A failed query and an empty table both give "", so a missing code does not stop the request.
// With several schools the query sets no order, so which one is returned is up to the database.
std::string firstSchoolCode(db::Connection& conn) {
  auto rows = conn.query("SELECT code FROM schools LIMIT 1");
  if (!rows || !rows->next()) return "";
  return rows->textOrEmpty(0);
}

}  // namespace

std::string platformOS() {
#if defined(_WIN32)
  return "windows";
#elif defined(__APPLE__)
  return "darwin";
#else
  return "linux";
#endif
}

// Decided when the program is compiled: a 32-bit x86 build reports 386 even on a 64-bit system.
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

// Logs or a picture that were not asked for appear as empty strings, so the object has the same
// four members every time.
nlohmann::json deviceInfo(const std::string& logs, const std::string& screenshot) {
  return Json{
      {"logs", logs}, {"screenshot", screenshot}, {"os", platformOS()}, {"arch", platformArch()}};
}

// Here device_info is nested as an object, while the local row receives it as serialized text.
// Status and priority are set only in the row.
nlohmann::json centralReport(const HelpRequestData& data, const std::string& schoolName,
                             const std::string& schoolCode, const nlohmann::json& info) {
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

Status HelpDesk::SendHelpRequest(const HelpRequestData& data) {
  const std::string backend = deps_.backendDir();
  auto conn = db::getDBConn(backend);
  if (!conn) return Error::wrap("DB connection error", conn.error());
  // A table that cannot be made shows up as the insert's own error below.
  (void)conn->exec(kCreateTable);

  const std::string schoolName = db::schoolName(backend).value_or("");
  const std::string schoolCode = firstSchoolCode(*conn);

  const std::string logText = data.IncludeLogs ? deps_.recentLog(200) : std::string();
  std::string screenshot;
  // A failed capture costs only the picture: the request goes on with an empty string in its
  // place.
  if (data.IncludeScreen) {
    auto picture = CaptureScreenshot();
    if (picture) {
      screenshot = std::move(*picture);
    } else {
      deps_.log(fmt::format("[WARN] Failed to capture screenshot: {}", picture.error().text()));
    }
  }

  const nlohmann::json info = deviceInfo(logText, screenshot);
  std::string infoText = "{}";
  try {
    // Log text may hold bytes that are not valid UTF-8; they are replaced here, where the default
    // handler would throw. Should dump still throw, infoText keeps "{}", which the JSONB column
    // accepts.
    infoText = info.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  } catch (const nlohmann::json::exception&) {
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
                                std::string(kUserMode),
                                std::string(kReportAppVersion),
                                std::string(kPage),
                                infoText};
  // Kept rather than returned at once, because the central copy must still be started when the
  // insert fails.
  Status stored = conn->exec(kInsert, params);

  // The central copy goes out whatever became of the row; its outcome only reaches the log.
  std::string body;
  try {
    body = centralReport(data, schoolName, schoolCode, info)
               .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  } catch (const nlohmann::json::exception&) {
  }
  // An empty body means that serializing threw, and then nothing is posted.
  if (!body.empty()) {
    // The address is looked up on the caller's thread and the task owns its copies of address and
    // body. It still uses deps_ through this, which holds because tasks_ is destroyed before
    // deps_.
    tasks_.spawn(
        [this, url = deps_.feedbackURL(), body = std::move(body)] { sendToCentral(url, body); });
  }
  return stored;
}

void HelpDesk::sendToCentral(const std::string& url, const std::string& body) const {
  if (Status valid = school::checkURL(url); !valid) {
    deps_.log(
        fmt::format("[WARN] Central feedback request creation failed: {}", valid.error().text()));
    return;
  }
  school::HttpRequest request;
  request.method = "POST";
  request.url = url;
  request.headers = {{"Content-Type", "application/json"}};
  request.body = body;
  request.timeout = kCentralTimeout;
  // The report holds the dashboard log and maybe a picture of the screen: never in clear
  // text across the network, nor to a redirect's plain http address.
  request.carriesSecrets = true;
  // Calling an empty std::function would throw, so an unset one counts as no development service.
  request.developmentBase = deps_.developmentURL ? deps_.developmentURL() : std::string();
  request.caFile = deps_.caFile;
  // An error here means no usable answer came back; an HTTP status such as 500 is a value and is
  // handled by the last branch.
  auto status = school::sendDiscardingBody(request);
  if (!status) {
    deps_.log(
        fmt::format("[WARN] Failed to send feedback to central server: {}", status.error().text()));
  } else if (*status == 200 || *status == 201) {
    deps_.log("[INFO] Feedback successfully sent to central server.");
  } else {
    deps_.log(fmt::format("[WARN] Central feedback report returned status: {}", *status));
  }
}

}  // namespace tollivan::support
