/*
 * Checks the operation table from the outside: small operations are bound to a table, call objects
 * are sent through it, and whole answers are compared. One shared table covers the well-formed and
 * refused calls, while the encoding test binds its own operation.
 */
#include "bridge/operation_table.h"

#include <gtest/gtest.h>

#include <optional>

namespace tollivan::bridge {
namespace {

struct Status2 {
  bool isRunning;
  std::string uptime;
};
// Found through the argument's namespace when the table turns a returned Status2 into JSON, so it
// has to stay beside the type.
void to_json(Json& j, const Status2& s) {
  j = Json{{"isRunning", s.isRunning}, {"uptime", s.uptime}};
}

// The operations differ in what they return: a plain number, a Status, a Result around an optional
// list, a list and a record. Together they take the different conversion paths of bind.
OperationTable sampleTable() {
  OperationTable table;
  table.bind("Add", std::function<int(int, int)>([](int a, int b) { return a + b; }));
  table.bind("Fails", std::function<Status()>([]() -> Status { return fail("database is down"); }));
  table.bind("Maybe", std::function<Result<std::optional<std::vector<std::string>>>(bool)>(
                          [](bool some) -> Result<std::optional<std::vector<std::string>>> {
                            if (some) return std::optional<std::vector<std::string>>{{"x"}};
                            // No value but still a success: the answer has ok true and a null
                            // result, unlike the error from Fails.
                            return std::optional<std::vector<std::string>>{};
                          }));
  table.bind("Empty", std::function<std::vector<int>()>([] { return std::vector<int>{}; }));
  table.bind("Record", std::function<Status2()>([] { return Status2{true, "5m0s"}; }));
  return table;
}

TEST(OperationTable, AnswersEveryKindOfCall) {
  const OperationTable table = sampleTable();
  struct Case {
    Json request;
    Json answer;
  };
  // Call 5 leaves out args and still succeeds. Call 8 gives one number to a function of two, so
  // the count is refused before any conversion. The last request is no object, so its answer has a
  // null id.
  const std::vector<Case> cases{
      {{{"id", 1}, {"method", "Add"}, {"args", {2, 3}}}, {{"id", 1}, {"ok", true}, {"result", 5}}},
      {{{"id", 2}, {"method", "Fails"}, {"args", Json::array()}},
       {{"id", 2}, {"ok", false}, {"error", "database is down"}}},
      {{{"id", 3}, {"method", "Maybe"}, {"args", {false}}},
       {{"id", 3}, {"ok", true}, {"result", nullptr}}},
      {{{"id", 4}, {"method", "Maybe"}, {"args", {true}}},
       {{"id", 4}, {"ok", true}, {"result", {"x"}}}},
      {{{"id", 5}, {"method", "Empty"}}, {{"id", 5}, {"ok", true}, {"result", Json::array()}}},
      {{{"id", 6}, {"method", "Record"}, {"args", Json::array()}},
       {{"id", 6}, {"ok", true}, {"result", {{"isRunning", true}, {"uptime", "5m0s"}}}}},
      {{{"id", 7}, {"method", "Nope"}, {"args", Json::array()}},
       {{"id", 7}, {"ok", false}, {"error", "unknown method: Nope"}}},
      {{{"id", 8}, {"method", "Add"}, {"args", {1}}},
       {{"id", 8}, {"ok", false}, {"error", "Add: expected 2 argument(s)"}}},
      {{{"id", 9}, {"args", Json::array()}},
       {{"id", 9}, {"ok", false}, {"error", "a call needs a method name"}}},
      {{{"id", 10}, {"method", "Add"}, {"args", "x"}},
       {{"id", 10}, {"ok", false}, {"error", "args must be a list"}}},
      {Json::array(), {{"id", nullptr}, {"ok", false}, {"error", "a call must be a JSON object"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(table.call(c.request), c.answer) << c.request.dump();
}

TEST(OperationTable, WrongArgumentTypesAreAnErrorAnswer) {
  const OperationTable table = sampleTable();
  // Two arguments pass the count check, so the failure comes from converting "two" to int. Just
  // the start of the error is compared, because the rest is the JSON library's wording.
  Json answer = table.call({{"id", 1}, {"method", "Add"}, {"args", {"two", 3}}});
  EXPECT_EQ(answer["ok"], false);
  EXPECT_TRUE(answer["error"].get<std::string>().starts_with("Add: bad arguments: ")) << answer;
}

TEST(OperationTable, TextThatIsNotUtf8IsWrittenWithReplacements) {
  OperationTable table;
  // Neither byte can occur in UTF-8. The call itself succeeds, and encoding then writes one
  // replacement character (EF BF BD) for each of the two bytes.
  table.bind("Bad", std::function<std::string()>([] { return std::string("\xff\xfe"); }));
  Json answer = table.call({{"id", 1}, {"method", "Bad"}});
  EXPECT_EQ(encodeJson(answer), "{\"id\":1,\"ok\":true,\"result\":\"\xEF\xBF\xBD\xEF\xBF\xBD\"}");
}

}  // namespace
}  // namespace tollivan::bridge
