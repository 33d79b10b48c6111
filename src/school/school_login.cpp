/*
 * Signs a school account in at the central service and binds the local database to the school it
 * names. SchoolLoginAndConnect drives the steps: loginToCentral posts the credentials to the bases
 * in turn and passes the first 200 body to parseLoginResponse, and only then is a connection
 * opened for bindSchool, which rewrites schools and users in one transaction. A refused or
 * unreachable login therefore leaves the database alone. Failures come back as Result or Status
 * values, often with the failing step's message wrapped around the cause.
 */
#include "school/school_login.h"

#include <fmt/format.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>

#include "common/local_time.h"
#include "common/random.h"
#include "school/central_addresses.h"
#include "school/http_client.h"
#include "school/school_link.h"

namespace tollivan::school {
namespace {

using nlohmann::json;

// Set on each request, not on the login as a whole: three bases that each time out cost about 15
// seconds.
constexpr auto kLoginTimeout = std::chrono::seconds(5);
constexpr std::string_view kLoginPath = "/api/sync/school/login";

// A member that must be a text when present; null counts as absent.
std::optional<std::string> textMember(const json& object, const char* name, bool& malformed) {
  auto it = object.find(name);
  if (it == object.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) {
    // The flag is set here but never cleared, so a caller can read several members with one flag
    // and test it once at the end.
    malformed = true;
    return std::nullopt;
  }
  return it->get<std::string>();
}

}  // namespace

std::string refusalReason(const std::string& body) {
  // With exceptions turned off, broken JSON gives a discarded value, which is not an object: an
  // HTML error page ends as an empty reason.
  const json parsed = json::parse(body, nullptr, false);
  if (!parsed.is_object()) return "";
  bool malformed = false;
  std::optional<std::string> error = textMember(parsed, "error", malformed);
  // An `error` of another type, as in {"error": 5}, counts as no reason, and loginToCentral then
  // reports the status code in its place.
  return malformed ? "" : error.value_or("");
}

Result<SchoolInfo> parseLoginResponse(const std::string& body) {
  json parsed;
  try {
    parsed = json::parse(body);
  } catch (const json::exception& e) {
    return fail(fmt::format("응답 데이터 파싱 실패: {}", e.what()));
  }
  const auto notExpected = [](std::string_view what) {
    return fail(fmt::format("응답 데이터 파싱 실패: {}", what));
  };
  // A bare `null` body is let through on purpose: status stays empty, so it ends in the invalid
  // school message below and not as a parse failure.
  if (!parsed.is_object() && !parsed.is_null()) return notExpected("the answer is not an object");
  bool malformed = false;
  std::string status;
  SchoolInfo school;
  if (parsed.is_object()) {
    status = textMember(parsed, "status", malformed).value_or("");
    auto it = parsed.find("school");
    if (it != parsed.end() && !it->is_null()) {
      if (!it->is_object()) return notExpected("\"school\" is not an object");
      school.code = textMember(*it, "school_code", malformed).value_or("");
      school.name = textMember(*it, "school_name", malformed).value_or("");
    }
  }
  // Tested before the values are judged: {"status":"ok","school":{"school_code":7}} is reported as
  // a wrong type, not as a school without a code.
  if (malformed) return notExpected("a member is not a text");
  // The code must be there because bindSchool finds the local row by it; a missing name is
  // accepted.
  if (status != "ok" || school.code.empty()) return fail("유효하지 않은 학교 정보입니다.");
  return school;
}

std::vector<LoginBase> loginBases(const StoredAddresses& stored) {
  std::vector<LoginBase> bases{{hostedSyncURL(stored)}, {publicSyncURL(stored)}};
  if (std::string dev = developmentCentralURL(stored); !dev.empty()) {
    // The flag lets loginToCentral name this address as its own permitted development base; the
    // other two bases keep the default false.
    bases.push_back({std::move(dev), /*development=*/true});
  }
  return bases;
}

Result<SchoolInfo> loginToCentral(const std::vector<LoginBase>& bases, const std::string& loginId,
                                  const std::string& password, const std::string& caFile) {
  // The whole list is checked before the first request, so one unfit base stops the login even
  // when an earlier base would have answered.
  for (const LoginBase& base : bases) {
    const std::string url = base.url + std::string(kLoginPath);
    if (!maySendSecretsTo(url, base.development ? base.url : std::string())) {
      return insecureAddressRefusal(url);
    }
  }
  std::string body;
  try {
    // The replace handler turns invalid UTF-8 in the id or password into U+FFFD, where the default
    // handler would throw.
    body = json{{"login_id", loginId}, {"password", password}}.dump(-1, ' ', false,
                                                                    json::error_handler_t::replace);
  } catch (const json::exception& e) {
    return fail(fmt::format("요청 데이터 생성 실패: {}", e.what()));
  }

  // Holds just the newest failure: when every base fails, the message carries the last one's
  // cause.
  std::optional<Error> lastFailure;
  std::optional<std::string> answer;
  for (const LoginBase& base : bases) {
    HttpRequest request;
    request.method = "POST";
    request.url = base.url + std::string(kLoginPath);
    request.headers = {{"Content-Type", "application/json"}};
    request.body = body;
    request.timeout = kLoginTimeout;
    request.carriesSecrets = true;
    // Must match the check at the top of the function: the exception covers this base's own
    // address and is empty for the others.
    request.developmentBase = base.development ? base.url : std::string();
    request.caFile = caFile;
    auto response = send(request);
    if (!response) {
      lastFailure = response.error();
      continue;
    }
    if (response->status == 200) {
      answer = std::move(response->body);
      break;
    }
    std::string reason = refusalReason(response->body);
    if (reason.empty()) reason = fmt::format("상태코드 {}", response->status);
    // These two are a verdict on the account, so no further base is asked. A 503 from the first
    // base is only remembered, and the next base gets its try.
    if (response->status == 400 || response->status == 401) {
      return fail(fmt::format("로그인 실패: {}", reason));
    }
    lastFailure = fail(fmt::format("주소 {} 연결 성공했으나 에러 상태코드 반환 ({}: {})",
                                   request.url, response->status, reason));
  }
  if (!answer) {
    // The fallback text appears when `bases` is empty and the loop never ran.
    return Error::wrap("모든 중앙 서버 연결 실패",
                       lastFailure.value_or(fail("no central service address to try")));
  }
  return parseLoginResponse(*answer);
}

// Finds or creates the row for the code, moves the users to it, then deletes the schools left
// without users. The move has to come before the delete: with all users at A and a login naming B,
// B is inserted, the users go to B, and only then does A have no users and disappear.
Status bindSchool(db::Connection& conn, const SchoolInfo& school, const std::string& timestamp) {
  // Every way out before the commit closes the connection with the transaction open, and the
  // server rolls it back: the database stays as it was.
  if (Status begun = conn.exec("BEGIN"); !begun) {
    return Error::wrap("트랜잭션 시작 실패", begun.error());
  }
  std::string schoolId;
  {
    const std::string params[] = {school.code};
    auto rows = conn.query("SELECT id FROM schools WHERE code = $1", params);
    if (!rows) return Error::wrap("로컬 DB 조회 실패", rows.error());
    if (rows->next()) {
      schoolId = std::string(rows->text(0));
    } else if (rows->fetchError()) {
      return Error::wrap("로컬 DB 조회 실패", *rows->fetchError());
    }
  }
  // Empty means that no row has this code. A row that was found keeps its id, so users already
  // pointing at it need no change.
  if (schoolId.empty()) {
    auto id = generateUUID();
    if (!id) return Error::wrap("학교 정보 등록 실패", id.error());
    schoolId = *id;
    const std::string params[] = {schoolId, school.name, school.code, timestamp, timestamp};
    Status inserted = conn.exec(
        "INSERT INTO schools (id, name, code, created_at, updated_at) VALUES ($1, $2, $3, $4, $5)",
        params);
    if (!inserted) return Error::wrap("학교 정보 등록 실패", inserted.error());
  } else {
    const std::string params[] = {school.name, timestamp, schoolId};
    Status updated =
        conn.exec("UPDATE schools SET name = $1, updated_at = $2 WHERE id = $3", params);
    if (!updated) return Error::wrap("학교 정보 업데이트 실패", updated.error());
  }
  {
    const std::string params[] = {schoolId};
    // IS DISTINCT FROM also matches users whose school_id is NULL, which <> would pass over; users
    // already at this school are not rewritten.
    Status rebound =
        conn.exec("UPDATE users SET school_id = $1 WHERE school_id IS DISTINCT FROM $1", params);
    if (!rebound) return Error::wrap("사용자 학교 재바인딩 실패", rebound.error());
    // The id test spares the new school even when the users table is empty and nothing refers to
    // it.
    Status cleaned = conn.exec(
        "DELETE FROM schools s WHERE s.id <> $1 "
        "AND NOT EXISTS (SELECT 1 FROM users u WHERE u.school_id = s.id)",
        params);
    if (!cleaned) return Error::wrap("잔여 학교 레코드 정리 실패", cleaned.error());
  }
  if (Status committed = conn.commit(); !committed) {
    return Error::wrap("학교 연동 커밋 실패", committed.error());
  }
  return ok();
}

}  // namespace tollivan::school

namespace tollivan::school {

SchoolLink::SchoolLink(std::function<std::string()> backendDir,
                       std::function<std::vector<LoginBase>()> bases, std::string caFile)
    : backendDir_(std::move(backendDir)), bases_(std::move(bases)), caFile_(std::move(caFile)) {}

Result<std::string> SchoolLink::SchoolLoginAndConnect(const std::string& loginId,
                                                      const std::string& password) const {
  auto school = loginToCentral(bases_(), loginId, password, caFile_);
  if (!school) return school.error();
  auto conn = db::getDBConn(backendDir_());
  if (!conn) return Error::wrap("로컬 DB 연결 실패", conn.error());
  const std::string timestamp = rfc3339Local(std::chrono::system_clock::now());
  if (Status bound = bindSchool(*conn, *school, timestamp); !bound) return bound.error();
  return fmt::format("학교 연동 성공: {} ({})", school->name, school->code);
}

}  // namespace tollivan::school
