// The school login against a stand-in central service and the binding in a real PostgreSQL.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <mutex>

#include "db_test_support.h"
#include "fake_central.h"
#include "school/school_link.h"
#include "school/school_login.h"
#include "tls_test_support.h"

namespace tollivan {
namespace {

using nlohmann::json;
using testing_support::ClosedPort;
using testing_support::DbTest;
using testing_support::FakeCentral;
using testing_support::ScopedEnv;
using testing_support::TestAuthority;

// Mixes Hangul with '-' and '#', so the password has to come through JSON encoding as UTF-8
// unchanged.
constexpr const char* kPassword = "학교-비밀-pw#9";
constexpr const char* kLoginPath = "/api/sync/school/login";

// The handler captures status and body by value, because it runs on later requests, after this
// function has returned. An empty body sets no content and no content type.
FakeCentral::Handler answer(int status, std::string body) {
  return [status, body](const httplib::Request&, httplib::Response& res) {
    res.status = status;
    if (!body.empty()) res.set_content(body, "application/json");
  };
}

// `status` is the field inside the JSON body, independent of the HTTP status given to answer().
std::string schoolAnswer(const std::string& code, const std::string& name,
                         const std::string& status = "ok") {
  return json{{"status", status}, {"school", {{"school_code", code}, {"school_name", name}}}}
      .dump();
}

class SchoolLogin : public DbTest {
 protected:
  // The addresses come through a function because the tests call useCentral() after this member
  // has been built. Reading the environment at construction would miss them.
  school::SchoolLink link{findBackendDir, [] { return school::loginBases(); }};

  // No development address unless a test names one.
  ScopedEnv noDevelopment_{"NARVELI_DEV_CENTRAL_URL", ""};

  // Points the hosted and public addresses at the given bases.
  void useCentral(const std::string& hosted, const std::string& publicBase) {
    // The old values go back first, so that the new ones are not undone by them.
    hosted_.reset();
    public_.reset();
    hosted_ = std::make_unique<ScopedEnv>("NARVELI_SYNC_URL", hosted);
    public_ = std::make_unique<ScopedEnv>("NARVELI_WEB_URL", publicBase);
  }
  // Built from the fixture's one closed_ member, so two calls in a test name the same address. A
  // test that must tell two dead addresses apart needs a ClosedPort of its own.
  std::string closedBase() { return fmt::format("http://127.0.0.1:{}", closed_.port()); }

  std::unique_ptr<ScopedEnv> hosted_, public_;
  ClosedPort closed_;
};

TEST_F(SchoolLogin, AServerErrorIsPassedOverAndTheLastAddressesFailureIsReported) {
  FakeCentral hosted(answer(500, R"({"error":"내부 오류 상세"})"));
  // The hosted address gets a trailing "/" to exercise the joining of base and path: kept as it
  // is, it would give "//api/sync/school/login".
  useCentral(hosted.base() + "/", closedBase());
  const std::string before = snapshot();

  auto result = link.SchoolLoginAndConnect("school01", kPassword);
  ASSERT_FALSE(result);
  const std::string& text = result.error().text();
  // The text must name the second address, not the one that answered 500: a server error moves the
  // login on, and the last failure is the one told.
  EXPECT_TRUE(text.starts_with("모든 중앙 서버 연결 실패: Post \"" + closedBase() +
                               "/api/sync/school/login\": "))
      << text;
  EXPECT_EQ(text.find("내부 오류 상세"), std::string::npos) << text;
  EXPECT_EQ(text.find(kPassword), std::string::npos);
  EXPECT_EQ(snapshot(), before);

  // One request, as the central service expects it: the trailing "/" of the base is gone.
  auto requests = hosted.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/api/sync/school/login");
  EXPECT_EQ(requests[0].contentType, "application/json");
  EXPECT_EQ(requests[0].userAgent, "");
  EXPECT_FALSE(requests[0].hadAuthorization);
  // Both sides are compared as parsed JSON, so key order and the way Hangul is escaped do not
  // matter.
  EXPECT_EQ(json::parse(requests[0].body),
            (json{{"login_id", "school01"}, {"password", kPassword}}));
}

TEST_F(SchoolLogin, WithoutADevelopmentAddressNothingElseOnThisMachineIsTried) {
  // Where a developer's service would listen by habit: any local user could.
  FakeCentral habitual(answer(200, schoolAnswer("S1", "한빛초")), 8080);
  // Without this check the test could pass for nothing: a listener that failed to bind also
  // records no requests.
  ASSERT_TRUE(habitual.bound()) << "port 8080 of this machine is taken";
  ClosedPort otherClosed;
  // Two different closed ports, so the port in the error shows which address was tried last.
  useCentral(closedBase(), fmt::format("http://127.0.0.1:{}", otherClosed.port()));
  auto result = link.SchoolLoginAndConnect("school01", kPassword);
  ASSERT_FALSE(result);
  // The "/" after the port closes the number: a prefix ending in port 808 would otherwise match
  // 8080 as well.
  EXPECT_TRUE(result.error().text().starts_with(
      fmt::format("모든 중앙 서버 연결 실패: Post \"http://127.0.0.1:{}/", otherClosed.port())))
      << result.error().text();
  EXPECT_TRUE(habitual.requests().empty());
}

TEST_F(SchoolLogin, AConfiguredDevelopmentAddressIsTriedLast) {
  FakeCentral dev(answer(200, schoolAnswer("S-DEV", "개발 학교")));
  // Both regular addresses are dead, so a success can only come from the development address.
  useCentral(closedBase(), closedBase());
  struct Case {
    const char* name;
    std::string variable;
    school::StoredAddresses stored;
  };
  school::StoredAddresses kept;
  kept.developmentCentral = dev.base() + "/";
  // Each case supplies the address from one source. The second sets the variable to "", leaving
  // only the stored value, whose trailing "/" must be dropped too.
  const Case cases[] = {
      {"from the environment", dev.base(), {}},
      {"from the settings", "", kept},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Lies over the fixture's noDevelopment_ for one round and is undone at the end of the loop
    // body, before the next case sets its own value.
    ScopedEnv variable("NARVELI_DEV_CENTRAL_URL", c.variable);
    school::SchoolLink configured{findBackendDir, [&] { return school::loginBases(c.stored); }};
    auto result = configured.SchoolLoginAndConnect("school01", kPassword);
    ASSERT_TRUE(result) << result.error().text();
    EXPECT_EQ(*result, "학교 연동 성공: 개발 학교 (S-DEV)");
  }
  // Two cases, one request each: the development address is asked once per login.
  EXPECT_EQ(dev.requests().size(), 2u);
}

TEST_F(SchoolLogin, APlainHttpAddressElsewhereIsRefusedBeforeAnythingIsSent) {
  FakeCentral publicSite(answer(200, schoolAnswer("S1", "한빛초")));
  useCentral("http://192.0.2.1:9", publicSite.base());
  auto result = link.SchoolLoginAndConnect("school01", kPassword);
  ASSERT_FALSE(result);
  // The whole text is compared, and it lacks the "모든 중앙 서버 연결 실패" opening: a configured address of
  // this kind ends the login at once instead of being passed over.
  EXPECT_EQ(result.error().text(),
            "https가 아닌 주소는 허용되지 않습니다: http://192.0.2.1:9/api/sync/school/login");
  EXPECT_TRUE(publicSite.requests().empty());
}

TEST_F(SchoolLogin, AnHttpsServiceCannotRedirectThePasswordToPlainHttp) {
  // Plain http on this machine: a port any local user could hold, answering like the service.
  FakeCentral plain(answer(200, schoolAnswer("S-X", "가로챈 학교")));
  TestAuthority authority;
  // Filled in once the server below has its port. The handler holds it by reference, so no request
  // may arrive before that assignment, and it is declared ahead of the server in order to outlive
  // it.
  std::string secureBase;
  // "/<status>/<to>/...": a redirect with that status, to the plain listener or to "/done"
  // on this same server, which answers with a school.
  FakeCentral secure(
      [&](const httplib::Request& req, httplib::Response& res) {
        if (req.path.starts_with("/done")) {
          res.set_content(schoolAnswer("S-TLS", "보안 학교"), "application/json");
          return;
        }
        // The login path is appended to the base, so "/307/plain" arrives as
        // "/307/plain/api/sync/school/login": "/plain/" is found in it, and substr(1, 3) gives
        // "307".
        const bool toPlain = req.path.find("/plain/") != std::string::npos;
        res.set_redirect((toPlain ? plain.base() : secureBase) + "/done" + kLoginPath,
                         std::stoi(req.path.substr(1, 3)));
      },
      authority.certFile(), authority.keyFile());
  ASSERT_TRUE(secure.bound());
  secureBase = secure.base();
  // The test authority is not one the system knows, so this link is given its CA file. The
  // fixture's `link` has no such file.
  school::SchoolLink trusting{findBackendDir, [] { return school::loginBases(); },
                              authority.caFile()};
  struct Case {
    std::string path;
    std::string result;  // the message, or the error's text
  };
  const std::string refused =
      "모든 중앙 서버 연결 실패: https가 아닌 주소는 허용되지 않습니다: " + plain.base() + "/done" +
      kLoginPath;
  // By HTTP's rules 307 and 308 repeat the POST with its body, while clients commonly turn a 302
  // into a GET. All three must stop before the plain listener. The last case shows that a redirect
  // staying on https is followed.
  const Case cases[] = {
      {"/307/plain", refused},
      {"/308/plain", refused},
      {"/302/plain", refused},
      {"/308/secure", "학교 연동 성공: 보안 학교 (S-TLS)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Both addresses get the same redirect, so the expected text holds whichever of them is
    // reported.
    useCentral(secure.base() + c.path, secure.base() + c.path);
    auto result = trusting.SchoolLoginAndConnect("school01", kPassword);
    EXPECT_EQ(result ? *result : result.error().text(), c.result);
  }
  EXPECT_TRUE(plain.requests().empty());
  // string_agg joins the codes of every row, so this also proves that the refused cases stored
  // nothing.
  EXPECT_EQ(scalar("SELECT string_agg(code, ',') FROM schools"), "S-TLS");
}

TEST_F(SchoolLogin, AnAnswerOverOneMebibyteIsCutOff) {
  // JSON permits leading blanks, so these 2097152 spaces followed by a good answer would parse and
  // bind the school if the 1048576 byte limit were not applied.
  FakeCentral flooding(
      answer(200, std::string(2 * 1024 * 1024, ' ') + schoolAnswer("S1", "한빛초")));
  // The flooding service stands last, since the last address's failure is the one reported.
  useCentral(closedBase(), flooding.base());
  auto result = link.SchoolLoginAndConnect("school01", kPassword);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(),
            "모든 중앙 서버 연결 실패: Post \"" + flooding.base() +
                "/api/sync/school/login\": the answer is larger than 1048576 bytes");
  EXPECT_EQ(scalar("SELECT count(*) FROM schools"), "0");
}

TEST_F(SchoolLogin, ARefusalEndsTheLoginWithoutTryingFurther) {
  struct Case {
    int status;
    std::string body;
    std::string error;
  };
  // An error text in the body is shown as it is. With no body, an empty "error" or a body that is
  // not JSON, the message falls back to the status code.
  const Case cases[] = {
      {401, "", "로그인 실패: 상태코드 401"},
      {400, R"({"error":"비밀번호가 일치하지 않습니다"})",
       "로그인 실패: 비밀번호가 일치하지 않습니다"},
      {401, R"({"error":""})", "로그인 실패: 상태코드 401"},
      {400, "not json", "로그인 실패: 상태코드 400"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    FakeCentral hosted(answer(c.status, c.body));
    // Would accept the login, so an attempt to go on after the 4xx would show as a success and as
    // a recorded request.
    FakeCentral publicSite(answer(200, schoolAnswer("S1", "한빛초")));
    useCentral(hosted.base(), publicSite.base());
    auto result = link.SchoolLoginAndConnect("school01", kPassword);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), c.error);
    EXPECT_TRUE(publicSite.requests().empty());
  }
  EXPECT_EQ(scalar("SELECT count(*) FROM schools"), "0");
}

TEST_F(SchoolLogin, TheFirstAddressThatAnswersDecides) {
  FakeCentral publicSite(answer(200, schoolAnswer("S-001", "한빛초등학교")));
  useCentral(closedBase(), publicSite.base());
  auto result = link.SchoolLoginAndConnect("school01", kPassword);
  ASSERT_TRUE(result) << result.error().text();
  EXPECT_EQ(*result, "학교 연동 성공: 한빛초등학교 (S-001)");
  EXPECT_EQ(scalar("SELECT name || '|' || code FROM schools"), "한빛초등학교|S-001");
  // A new row has both time stamps from the one moment of the call, close to now.
  EXPECT_EQ(
      scalar("SELECT created_at = updated_at AND abs(extract(epoch FROM now() - created_at)) < 60 "
             "FROM schools"),
      "t");
}

TEST_F(SchoolLogin, AnAnswerThatNamesNoSchoolIsRefused) {
  struct Case {
    std::string body;
    std::string error;  // the whole text, or its beginning when it ends in ": "
  };
  // The status is compared with case, so "OK" is not "ok". A missing school is an invalid answer,
  // but a school_code of the wrong type, the number 7, counts as a parsing failure.
  const Case cases[] = {
      {schoolAnswer("S1", "한빛초", "OK"), "유효하지 않은 학교 정보입니다."},
      {schoolAnswer("", "한빛초"), "유효하지 않은 학교 정보입니다."},
      {R"({"status":"ok"})", "유효하지 않은 학교 정보입니다."},
      {"<html>", "응답 데이터 파싱 실패: "},
      {R"({"status":"ok","school":{"school_code":7}})", "응답 데이터 파싱 실패: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    FakeCentral hosted(answer(200, c.body));
    // The second address is dead, so going on after the bad answer would end in a connection error
    // instead of the texts expected here.
    useCentral(hosted.base(), closedBase());
    auto result = link.SchoolLoginAndConnect("school01", kPassword);
    ASSERT_FALSE(result);
    if (c.error.ends_with(": ")) {
      EXPECT_TRUE(result.error().text().starts_with(c.error)) << result.error().text();
    } else {
      EXPECT_EQ(result.error().text(), c.error);
    }
  }
  EXPECT_EQ(scalar("SELECT count(*) FROM schools"), "0");
}

TEST_F(SchoolLogin, AKnownSchoolKeepsItsIdentityAndOthersGo) {
  // S1 is the school that logs in, S2 has a teacher and S3 has no users. The three users cover
  // each starting point: bound to another school, bound to none, and already bound to S1.
  sql(R"(
    INSERT INTO schools (id, name, code, created_at, updated_at) VALUES
      ('11111111-1111-4111-8111-111111111111', '옛 이름', 'S1', '2020-01-01T00:00:00Z', '2020-01-01T00:00:00Z'),
      ('22222222-2222-4222-8222-222222222222', '다른 학교', 'S2', now(), now()),
      ('33333333-3333-4333-8333-333333333333', '빈 학교', 'S3', now(), now());
    INSERT INTO users (name, phone, role, school_id) VALUES
      ('a', '1', 'teacher', '22222222-2222-4222-8222-222222222222'),
      ('b', '2', 'student', NULL),
      ('c', '3', 'student', '11111111-1111-4111-8111-111111111111');
  )");
  FakeCentral hosted(answer(200, schoolAnswer("S1", "새 이름")));
  useCentral(hosted.base(), closedBase());
  auto result = link.SchoolLoginAndConnect("school01", kPassword);
  ASSERT_TRUE(result) << result.error().text();
  EXPECT_EQ(*result, "학교 연동 성공: 새 이름 (S1)");
  // The aggregate spans the whole table, so equality also shows that S2 and S3 are gone. A boolean
  // joined to text reads "true", while one selected alone comes back as "t".
  EXPECT_EQ(scalar("SELECT string_agg(id || '|' || name || '|' || (created_at = "
                   "'2020-01-01T00:00:00Z'), ',') "
                   "FROM schools"),
            "11111111-1111-4111-8111-111111111111|새 이름|true");
  EXPECT_EQ(scalar("SELECT updated_at > '2020-01-02' FROM schools"), "t");
  // IS DISTINCT FROM counts NULL as different. With <> the comparison would yield NULL, and a user
  // left without a school would go unnoticed.
  EXPECT_EQ(scalar("SELECT count(*) FROM users WHERE school_id IS DISTINCT FROM "
                   "'11111111-1111-4111-8111-111111111111'"),
            "0");
}

TEST_F(SchoolLogin, AFailureInsideTheBindingChangesNothing) {
  // school_links refers to S2 without ON DELETE, so PostgreSQL refuses to delete that school. This
  // makes the removal of other schools fail in the middle of the binding.
  sql(R"(
    INSERT INTO schools (id, name, code) VALUES ('22222222-2222-4222-8222-222222222222', '다른 학교', 'S2');
    INSERT INTO users (name, phone, role, school_id) VALUES ('a', '1', 'teacher', NULL);
    CREATE TABLE school_links (school_id uuid REFERENCES schools (id));
    INSERT INTO school_links VALUES ('22222222-2222-4222-8222-222222222222');
  )");
  // Taken after the rows above are in place, so the comparison at the end covers only what the
  // login did.
  const std::string before = snapshot();
  FakeCentral hosted(answer(200, schoolAnswer("S1", "한빛초")));
  useCentral(hosted.base(), closedBase());
  auto result = link.SchoolLoginAndConnect("school01", kPassword);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().text().starts_with("잔여 학교 레코드 정리 실패: "))
      << result.error().text();
  EXPECT_EQ(snapshot(), before);
}

TEST_F(SchoolLogin, AServiceThatNeverAnswersCostsItsFiveSecondsAndNoMore) {
  std::mutex mu;
  std::condition_variable cv;
  bool release = false;
  // The handler blocks until released, with 30 seconds as a backstop. The mutex, condition
  // variable and flag are declared before the server because its handler uses them by reference.
  FakeCentral hosted([&](const httplib::Request&, httplib::Response& res) {
    std::unique_lock lock(mu);
    cv.wait_for(lock, std::chrono::seconds(30), [&] { return release; });
    res.status = 200;
  });
  useCentral(hosted.base(), closedBase());
  const auto begin = std::chrono::steady_clock::now();
  auto result = link.SchoolLoginAndConnect("school01", kPassword);
  const auto took = std::chrono::steady_clock::now() - begin;
  {
    // Released before the first ASSERT, which may leave the test early: a handler still waiting
    // could otherwise hold up the server's shutdown.
    std::lock_guard lock(mu);
    release = true;
  }
  cv.notify_all();
  ASSERT_FALSE(result);
  // The stalled address is passed over; the last address's refusal is what is reported.
  EXPECT_TRUE(result.error().text().starts_with("모든 중앙 서버 연결 실패: "))
      << result.error().text();
  // The lower bound proves that the wait took place, with 100 ms of slack. The upper one lies
  // below 10 seconds, so a second wait of five seconds would fail the test.
  EXPECT_GE(took, std::chrono::milliseconds(4900));
  EXPECT_LT(took, std::chrono::seconds(9));
}

TEST_F(SchoolLogin, AnUnreachableDatabaseFailsTheTransactionsStart) {
  pointAtClosedPort();
  // The central service accepts the login, so the failure can only come from the database step
  // that follows.
  FakeCentral hosted(answer(200, schoolAnswer("S1", "한빛초")));
  useCentral(hosted.base(), closedBase());
  auto result = link.SchoolLoginAndConnect("school01", kPassword);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().text().starts_with("트랜잭션 시작 실패: ")) << result.error().text();
}

}  // namespace
}  // namespace tollivan
