// The page's bridge over HTTP, with a real HTTP client.
#include "bridge/loopback_server.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <condition_variable>
#include <future>
#include <optional>
#include <thread>

#include "app/app.h"
#include "app/bindings.h"
#include "app/event_context.h"
#include "app_places.h"
#include "platform/process.h"
#include "raw_connection.h"
#include "test_locations.h"
#include "test_support.h"

namespace tollivan {
namespace {

using testing_support::eventually;
using testing_support::RawConnection;

// 64 characters long; the tests build wrong tokens and codes of the same length, so that a refusal
// cannot rest on length alone.
constexpr const char* kToken = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// A whole App behind a real server on its own thread. Hold runs on a thread of the server while
// the test goes on, so `holding` and `released` are shared between threads and are touched under
// `mu`.
class LoopbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The table is filled before the server thread starts, so no request can meet it half bound.
    registerOperations(app, table);
    // An operation that holds its caller until the test lets it go.
    table.bind("Hold", std::function<bool()>([this] {
                 std::unique_lock lock(mu);
                 // One condition variable serves both directions: it tells the test that the call
                 // has arrived and tells the call that it may go. `released` is not reset within a
                 // test, so a Hold that comes after the release returns at once.
                 holding = true;
                 held.notify_all();
                 held.wait(lock, [this] { return released; });
                 return true;
               }));
    app.attach(std::make_shared<EventContext>(EventContext::Hooks{
                   .deliver = [this](const std::string& event) { events.publish(event); }}),
               "");
    // Port 0 lets the system pick a free port; the real one comes back from bind() and goes into
    // each address and Host header below.
    auto bound = server.bind(0);
    ASSERT_TRUE(bound);
    port = *bound;
    serving = std::thread([this] { server.run(); });
    ASSERT_TRUE(eventually([&] { return client().Get("/")->status == 200; }));
  }
  void TearDown() override {
    {
      // Comes before the stop: a test that failed early may have left a call waiting in Hold, and
      // that call would keep its server thread busy. Setting the flag under the lock means that a
      // waiter cannot miss it.
      std::lock_guard lock(mu);
      released = true;
    }
    held.notify_all();
    server.stop();
    // run() uses the table and the events, so its thread must have ended before the members are
    // destroyed.
    serving.join();
  }

  // A new client for each use, so calls made from several threads share no connection. The timeout
  // turns a hanging server into a failed check.
  httplib::Client client() {
    httplib::Client c("127.0.0.1", port);
    c.set_read_timeout(std::chrono::seconds(30));
    return c;
  }

  httplib::Result call(const Json& request, const httplib::Headers& headers) {
    return client().Post("/bridge/call", headers, request.dump(), "application/json");
  }
  httplib::Headers bearer() { return {{"Authorization", std::string("Bearer ") + kToken}}; }
  // Gives an empty text for a missing answer, another status than 200, a body that is not JSON, or
  // "ok": false, so one comparison with the version covers them all. "result" is read only when
  // "ok" is true.
  std::string versionOf(const httplib::Result& answer) {
    if (!answer || answer->status != 200) return "";
    const Json body = Json::parse(answer->body, nullptr, false);
    return body.is_object() && body.value("ok", false) ? body["result"].get<std::string>() : "";
  }
  // Builds the head of a call up to and including the blank line, without any body. `bodyHeader`
  // is one full header line without its line end, so a caller can announce a length or chunks and
  // then send what it likes.
  std::string callHead(const std::string& token, const std::string& bodyHeader) {
    return "POST /bridge/call HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
           "\r\nAuthorization: Bearer " + token + "\r\nContent-Type: application/json\r\n" +
           bodyHeader + "\r\n\r\n";
  }

  testing_support::TempDir home;
  App app{testing_support::placesIn(home.path())};
  bridge::OperationTable table;
  bridge::EventStream events;
  // Built from the table and the events, so it stays declared below them: members are built in
  // this order and destroyed in reverse.
  bridge::LoopbackServer server{table, events, kToken};
  std::thread serving;
  int port = 0;
  std::mutex mu;
  std::condition_variable held;
  bool holding = false;
  bool released = false;
};

TEST_F(LoopbackTest, RefusesCallsWithoutTheTokenOrFromForeignPages) {
  const Json request{{"id", 1}, {"method", "GetAppVersion"}, {"args", Json::array()}};
  struct Case {
    const char* name;
    httplib::Headers headers;
    int status;
  };
  // A browser's Origin includes a port that is not the default one, so the server has to compare
  // the port too.
  const std::string origin = "http://127.0.0.1:" + std::to_string(port);
  const std::vector<Case> cases{
      {"no token", {}, 401},
      {"wrong token", {{"Authorization", "Bearer 00"}}, 401},
      {"token of the right length but wrong",
       {{"Authorization", std::string("Bearer ") + std::string(64, 'f')}},
       401},
      {"foreign origin",
       {{"Authorization", std::string("Bearer ") + kToken}, {"Origin", "http://evil.example"}},
       403},
      {"foreign host",
       {{"Authorization", std::string("Bearer ") + kToken}, {"Host", "evil.example:80"}},
       403},
      {"own origin", {{"Authorization", std::string("Bearer ") + kToken}, {"Origin", origin}}, 200},
  };
  for (const auto& c : cases) {
    auto answer = call(request, c.headers);
    ASSERT_TRUE(answer) << c.name;
    EXPECT_EQ(answer->status, c.status) << c.name;
  }
  EXPECT_EQ(client().Get("/bridge/events?token=00")->status, 401);
  httplib::Client foreign("127.0.0.1", port);
  // The page itself is served without a token, as SetUp relies on, but its Host is checked all the
  // same.
  EXPECT_EQ(foreign.Get("/", {{"Host", "attacker.example"}})->status, 403);
}

TEST_F(LoopbackTest, ACodeBuysTheTokenOnceAndCallsStillNeedTheToken) {
  const std::string first(64, 'a');
  const std::string second(64, 'b');
  const std::string origin = "http://127.0.0.1:" + std::to_string(port);
  auto withCode = [](const std::string& code) {
    return httplib::Headers{{bridge::LoopbackServer::kCodeHeader, code}};
  };
  // In order: each step sees what the ones before it left.
  struct Step {
    const char* name;
    std::optional<std::string> offered;
    httplib::Headers headers;
    int status;
  };
  // A failed try does not use up a code: `first` is offered in the second step, outlives the four
  // refusals after it and still gives 200 in "the code". Success spends it, so the next try gets
  // 401. Offering the same text again makes it good once more, and offering `second` leaves
  // `second` as the one accepted.
  const std::vector<Step> steps{
      {"a code before any was offered", std::nullopt, withCode(first), 401},
      {"no code", first, {}, 401},
      {"an empty code", std::nullopt, withCode(""), 401},
      {"a wrong code of the same length", std::nullopt, withCode(second), 401},
      {"the token instead of the code", std::nullopt, withCode(kToken), 401},
      {"the code from a foreign page",
       std::nullopt,
       {{bridge::LoopbackServer::kCodeHeader, first}, {"Origin", "http://evil.example"}},
       403},
      {"the code", std::nullopt, withCode(first), 200},
      {"the code once more", std::nullopt, withCode(first), 401},
      {"a code replaced by a newer one", first, withCode(first), 200},
      {"the replaced code", second, withCode(first), 401},
      {"the newer code",
       std::nullopt,
       {{bridge::LoopbackServer::kCodeHeader, second}, {"Origin", origin}},
       200},
      {"the newer code once more", std::nullopt, withCode(second), 401},
  };
  for (const auto& step : steps) {
    if (step.offered) server.offerCode(*step.offered);
    auto answer = client().Post("/bridge/exchange", step.headers, "", "text/plain");
    ASSERT_TRUE(answer) << step.name;
    EXPECT_EQ(answer->status, step.status) << step.name;
    if (answer->status == 200) {
      // The whole body is compared, so a further field would fail too. "no-store" keeps the token
      // out of the browser's cache.
      const Json expected{{"token", kToken}};
      EXPECT_EQ(Json::parse(answer->body, nullptr, false), expected) << step.name;
      EXPECT_EQ(answer->get_header_value("Cache-Control"), "no-store") << step.name;
    } else {
      EXPECT_EQ(answer->body.find(kToken), std::string::npos) << step.name;
    }
  }
  // A code is no token, spent or not: calls and events still need the token itself.
  server.offerCode(first);
  const Json request{{"id", 1}, {"method", "GetAppVersion"}, {"args", Json::array()}};
  for (const std::string& code : {first, second}) {
    EXPECT_EQ(call(request, {{"Authorization", "Bearer " + code}})->status, 401);
    EXPECT_EQ(client().Get("/bridge/events?token=" + code)->status, 401);
  }
  // The code header, which the exchange accepts, does not stand in for the Authorization header on
  // a call.
  EXPECT_EQ(call(request, withCode(first))->status, 401);
  EXPECT_EQ(versionOf(call(request, bearer())), "v1.0.14");
}

TEST_F(LoopbackTest, EveryRegisteredOperationAnswers) {
  // Wrong arguments on purpose: each operation must answer without doing its work.
  for (const std::string& name : table.names()) {
    // If it ran, it would block until the test released it.
    if (name == "Hold") continue;
    // The name doubles as the id, so the echoed id shows that the answer belongs to this
    // operation. A refused operation is still HTTP 200; the refusal is in "ok".
    auto answer = call({{"id", name}, {"method", name}, {"args", {"x", "y", "z"}}}, bearer());
    ASSERT_TRUE(answer) << name;
    ASSERT_EQ(answer->status, 200) << name;
    const Json body = Json::parse(answer->body);
    EXPECT_EQ(body["id"], name);
    EXPECT_EQ(body["ok"], false) << name;
  }
  auto version = call({{"id", 1}, {"method", "GetAppVersion"}, {"args", Json::array()}}, bearer());
  EXPECT_EQ(Json::parse(version->body)["result"], "v1.0.14");
}

TEST_F(LoopbackTest, EventsArriveOnTheStreamInOrder) {
  std::promise<std::vector<std::string>> received;
  std::thread listener([&] {
    std::vector<std::string> lines;
    std::string buffer;
    bool done = false;
    client().Get(std::string("/bridge/events?token=") + kToken, [&](const char* data, size_t n) {
      buffer.append(data, n);
      // A chunk can hold several frames or end inside one. Frames are cut at the blank line, and
      // an unfinished rest stays in `buffer` for the next chunk.
      for (std::size_t end; !done && (end = buffer.find("\n\n")) != std::string::npos;) {
        const std::string frame = buffer.substr(0, end);
        buffer.erase(0, end + 2);
        if (!frame.starts_with("data: ")) continue;
        const Json event = Json::parse(frame.substr(6));
        if (event["event"] == "server-log") lines.push_back(event["data"][0]);
        if (lines.size() == 200) done = true;
      }
      // Returning false ends the Get, which would otherwise go on for as long as the stream is
      // open.
      return !done;
    });
    received.set_value(lines);
  });
  // The stream is open once the server has a subscriber to deliver to.
  ASSERT_TRUE(eventually([&] {
    app.log().emit("probe");
    return app.log().lines().size() > 1;
  }));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  app.log().clear();
  for (int i = 0; i < 200; ++i) app.log().emit("line " + std::to_string(i));
  auto lines = received.get_future();
  ASSERT_EQ(lines.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  listener.join();
  std::vector<std::string> numbered;
  for (const auto& line : lines.get()) {
    if (line.find(" line ") != std::string::npos)
      numbered.push_back(line.substr(line.find(" line ") + 1));
  }
  ASSERT_FALSE(numbered.empty());
  const int first = std::stoi(numbered.front().substr(5));
  for (std::size_t i = 0; i < numbered.size(); ++i) {
    // Counts up from the first number seen, so a gap, a repeat or a swap shows as a mismatch at
    // its place.
    EXPECT_EQ(numbered[i], "line " + std::to_string(first + static_cast<int>(i)));
  }
}

TEST_F(LoopbackTest, ABusyCallDoesNotDelayTheStatus) {
  std::thread busy([&] {
    (void)call({{"id", 1}, {"method", "Hold"}, {"args", Json::array()}}, bearer());
  });
  {
    std::unique_lock lock(mu);
    // Goes on only when Hold is really running, so the two calls are sure to overlap. The
    // predicate also covers a Hold that arrived before this wait began.
    ASSERT_TRUE(held.wait_for(lock, std::chrono::seconds(30), [&] { return holding; }));
  }
  // The held call still blocks here; the status must come back all the same.
  auto status = call({{"id", 2}, {"method", "GetStatus"}, {"args", Json::array()}}, bearer());
  ASSERT_TRUE(status);
  EXPECT_EQ(Json::parse(status->body)["result"]["isRunning"], false);
  {
    std::lock_guard lock(mu);
    // Still false after the status has come back, which proves that the status did not wait for
    // Hold to end.
    EXPECT_FALSE(released);
    released = true;
  }
  held.notify_all();
  busy.join();
}

TEST_F(LoopbackTest, RefusesABigBodyWithoutReadingIt) {
  // What the sender gets accepted before the server closes on it: the server reads at most
  // 4 KiB past the headers, its kernel buffers 8 KiB more, and the sender's kernel buffers
  // about 46 KiB (measured here: 34 to 93 KiB in all). A chunked body is read up to the
  // limit first, and the sender's buffer grows meanwhile (measured: about 2 MB).
  constexpr std::size_t kKiB = 1024;
  struct Case {
    const char* name;
    std::string token;
    std::string bodyHeader;
    std::size_t size;
    const char* status;
    std::size_t acceptedAtMost;
  };
  // The limits leave room above the measured figures but stay far below what is offered: 256 KiB
  // is 262,144 bytes against 5,000,000, and 4096 KiB is about 4.2 million against 50,000,000.
  const std::vector<Case> cases{
      {"5 MB with a wrong token", std::string(64, 'f'), "Content-Length: 5000000", 5'000'000,
       "HTTP/1.1 401", 256 * kKiB},
      {"50 MB with the token", kToken, "Content-Length: 50000000", 50'000'000, "HTTP/1.1 413",
       256 * kKiB},
      {"endless chunks with the token", kToken, "Transfer-Encoding: chunked", 50'000'000,
       "HTTP/1.1 413", 4096 * kKiB},
  };
  for (const auto& c : cases) {
    RawConnection sender(port);
    ASSERT_TRUE(sender.connected());
    sender.startReading();
    const bool chunked = c.bodyHeader.starts_with("Transfer");
    // 2faf080 is 50,000,000 in hexadecimal: a single chunk is announced as large as the whole
    // flood, so its end is not reached before the refusal.
    ASSERT_TRUE(sender.send(callHead(c.token, c.bodyHeader) + (chunked ? "2faf080\r\n" : "")));
    const RawConnection::Flood flood = sender.flood(c.size);
    EXPECT_TRUE(flood.refused) << c.name;
    EXPECT_LE(flood.accepted, c.acceptedAtMost) << c.name;
    EXPECT_TRUE(sender.answer().starts_with(c.status)) << c.name << ": " << sender.answer();
    RecordProperty(c.name, std::to_string(flood.accepted) + " bytes accepted");
  }
  // The server still answers after the refusals. The request also leaves out "args", which an
  // operation without arguments allows.
  EXPECT_EQ(versionOf(call({{"id", 1}, {"method", "GetAppVersion"}}, bearer())), "v1.0.14");
}

// A client that writes its body while it reads, as the page's fetch does, reads the status
// of a refused request instead of a reset connection.
TEST_F(LoopbackTest, ARefusedSenderReadsItsStatus) {
  const std::string script = std::string(test_locations::fixturesDir) + "/post_body.mjs";
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/bridge/call";
  struct Case {
    const char* name;
    std::string token;
    const char* size;
    const char* status;
  };
  const std::vector<Case> cases{{"5 MB with a wrong token", std::string(64, 'f'), "5000000", "401"},
                                {"50 MB with the token", kToken, "50000000", "413"}};
  for (const auto& c : cases) {
    // Whether the status or a reset arrives first is a matter of timing, so one good attempt would
    // prove little.
    for (int attempt = 0; attempt < 3; ++attempt) {
      platform::ProcessSpec post;
      post.program = "node";
      post.args = {script, url, c.token, c.size};
      std::string output;
      ASSERT_TRUE(platform::runAndCollect(post, output)) << output;
      // The script's whole output must be the status and a line break; any other text fails.
      EXPECT_EQ(output, std::string(c.status) + "\n") << c.name << ", attempt " << attempt;
    }
  }
  EXPECT_EQ(versionOf(call({{"id", 1}, {"method", "GetAppVersion"}}, bearer())), "v1.0.14");
}

TEST_F(LoopbackTest, SlowConnectionsGiveWayToCalls) {
  // A call in progress holds its connection: it is never the one to give way.
  std::thread busy([&] {
    auto answer = call({{"id", 1}, {"method", "Hold"}, {"args", Json::array()}}, bearer());
    // Checked on this thread once Hold is released: a 200 shows that the held connection outlived
    // the 40 slow ones.
    EXPECT_TRUE(answer && answer->status == 200);
  });
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(held.wait_for(lock, std::chrono::seconds(30), [&] { return holding; }));
  }
  // More connections than the server has places, none of them finishing its headers.
  std::vector<std::unique_ptr<RawConnection>> slow;
  for (int i = 0; i < 40; ++i) {
    // Kept in the vector so that the connections stay open; the head sent lacks its closing blank
    // line, so the server goes on waiting for more.
    slow.push_back(std::make_unique<RawConnection>(port));
    ASSERT_TRUE(slow.back()->send("GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port)));
  }
  EXPECT_EQ(versionOf(call({{"id", 2}, {"method", "GetAppVersion"}}, bearer())), "v1.0.14");
  // The one that waited longest made room.
  EXPECT_TRUE(slow.front()->closedWithin(std::chrono::milliseconds(0)));
  {
    std::lock_guard lock(mu);
    released = true;
  }
  held.notify_all();
  busy.join();
}

TEST_F(LoopbackTest, HeadersArrivingAByteAtATimeRunOutOfTime) {
  RawConnection trickle(port);
  ASSERT_TRUE(trickle.connected());
  const std::string head = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                           "\r\nX-Padding: " + std::string(100, 'x');
  // A byte a second: every read is quick, the headers as a whole are late.
  bool closed = false;
  // At most 20 bytes at up to a second each, so the server has to give up within about 20 seconds.
  // The head is far longer than that and so cannot be complete by then.
  for (std::size_t i = 0; i < head.size() && i < 20 && !closed; ++i) {
    // The close may show in either way: as a send that fails or as an end seen while waiting.
    closed = !trickle.send(head.substr(i, 1)) || trickle.closedWithin(std::chrono::seconds(1));
  }
  EXPECT_TRUE(closed);
  EXPECT_EQ(versionOf(call({{"id", 1}, {"method", "GetAppVersion"}}, bearer())), "v1.0.14");
}

TEST_F(LoopbackTest, AnIdMustBeANumberATextOrNull) {
  // 600,000 characters of brackets, small enough to pass the body limit, so the refusal has to
  // come from the handling of the JSON. Code that descends one call per level could run out of
  // stack here.
  const std::string deep = std::string(300'000, '[') + std::string(300'000, ']');
  struct Case {
    const char* name;
    std::string body;
  };
  const std::vector<Case> cases{
      {"object", R"({"id": {"n": 1}, "method": "GetAppVersion", "args": []})"},
      {"list", R"({"id": [1], "method": "GetAppVersion", "args": []})"},
      {"true", R"({"id": true, "method": "GetAppVersion", "args": []})"},
      {"nested 300,000 deep", R"({"id": )" + deep + R"(, "method": "GetAppVersion", "args": []})"},
      {"arguments nested 300,000 deep",
       R"({"id": 1, "method": "GetAppVersion", "args": )" + deep + "}"},
  };
  for (const auto& c : cases) {
    auto answer = client().Post("/bridge/call", bearer(), c.body, "application/json");
    ASSERT_TRUE(answer) << c.name;
    ASSERT_EQ(answer->status, 200) << c.name;
    const Json body = Json::parse(answer->body);
    // The answer carries no id even in the last case, where the id is a valid 1: the request is
    // refused as a whole.
    EXPECT_EQ(body["id"], nullptr) << c.name;
    EXPECT_EQ(body["ok"], false) << c.name;
    EXPECT_TRUE(body["error"].is_string()) << c.name;
  }
  // An accepted id comes back with its type, so 7 stays a number and "seven" a text, and null is a
  // valid id for a call that succeeds.
  for (const Json& id : {Json(7), Json("seven"), Json(nullptr)}) {
    auto answer = call({{"id", id}, {"method", "GetAppVersion"}}, bearer());
    EXPECT_EQ(Json::parse(answer->body)["id"], id);
    EXPECT_EQ(versionOf(answer), "v1.0.14");
  }
}

}  // namespace
}  // namespace tollivan
