// A call's text as every transport answers it, through the operation table to typed
// operations with the argument types the page's operations take. Every text gets one JSON
// answer object with its id and an ok flag, however deep it nests.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/records_json.h"
#include "bridge/call_answer.h"
#include "bridge/operation_table.h"
#include "fuzz_support.h"

using namespace tollivan;
using tollivan::fuzz::check;

namespace {

const bridge::OperationTable& table() {
  static const bridge::OperationTable operations = [] {
    using std::string;
    bridge::OperationTable t;
    t.bind("GetAppVersion", std::function<string()>([] { return string("v1.0.14"); }));
    t.bind("DeleteDBUser", std::function<Status(const string&)>([](const string& id) -> Status {
             if (id.empty()) return fail("empty id");
             return ok();
           }));
    t.bind("ResetDBUserPassword",
           std::function<Result<string>(const string&, const string&)>(
               [](const string& id, const string& password) -> Result<string> {
                 return id + ":" + std::to_string(password.size());
               }));
    t.bind("DeactivateMultipleDBUsers",
           std::function<Result<std::optional<std::vector<string>>>(
               const std::optional<std::vector<string>>&)>(
               [](const std::optional<std::vector<string>>& ids)
                   -> Result<std::optional<std::vector<string>>> { return ids; }));
    t.bind("CheckForUpdate", std::function<bool(bool)>([](bool delay) { return !delay; }));
    t.bind("SendHelpRequest",
           std::function<string(const support::HelpRequestData&)>(
               [](const support::HelpRequestData& d) { return d.Title + d.Message; }));
    return t;
  }();
  return operations;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  const std::string answerText = bridge::answerCallText(table(), body);
  const Json answer = Json::parse(answerText, nullptr, false);
  check(answer.is_object(), "the answer is a JSON object");
  check(answer.contains("id"), "the answer carries an id");
  check(answer.contains("ok") && answer["ok"].is_boolean(), "the answer says ok or not");
  if (answer["ok"].get<bool>()) {
    check(answer.contains("result") && !answer.contains("error"), "success carries a result");
  } else {
    check(answer.contains("error") && answer["error"].is_string(), "failure carries its text");
  }

  // A number, text or null id travels back unchanged when the call is an object holding
  // one; any other id is answered with null. (The parse and the lookups below do not
  // recurse, whatever the depth; only the scalar id is copied.)
  const Json request = Json::parse(body, nullptr, false);
  if (request.is_object() && request.contains("id")) {
    const Json& id = request["id"];
    if (!id.is_number() && !id.is_string() && !id.is_null()) {
      check(answer["id"].is_null() && !answer["ok"].get<bool>(), "a nested id is refused");
      return 0;
    }
    // Only when the id itself writes as valid JSON (texts may be replaced otherwise).
    std::string idText;
    try {
      idText = id.dump();
    } catch (const Json::exception&) {
      return 0;
    }
    // A call nested too deep is refused before its id is looked at.
    const bool tooDeep = answer.value("error", "") == "a call must not nest that deep";
    if (!tooDeep) check(answer["id"] == Json::parse(idText), "the id comes back");
  }
  return 0;
}
