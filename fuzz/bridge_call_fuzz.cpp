// A POST /bridge/call body as the loopback server answers it (after its token check),
// through the operation table to typed operations with the argument types the page's
// operations take. Every body gets one JSON answer object with its id and an ok flag.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/records_json.h"
#include "bridge/loopback_server.h"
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
  const std::string answerText = bridge::answerCallBody(table(), body);
  const Json answer = Json::parse(answerText, nullptr, false);
  check(answer.is_object(), "the answer is a JSON object");
  check(answer.contains("id"), "the answer carries an id");
  check(answer.contains("ok") && answer["ok"].is_boolean(), "the answer says ok or not");
  if (answer["ok"].get<bool>()) {
    check(answer.contains("result") && !answer.contains("error"), "success carries a result");
  } else {
    check(answer.contains("error") && answer["error"].is_string(), "failure carries its text");
  }

  // The id travels back unchanged when the call is an object holding one.
  const Json request = Json::parse(body, nullptr, false);
  if (request.is_object() && request.contains("id")) {
    const Json& id = request["id"];
    // Only when the id itself writes as valid JSON (texts may be replaced otherwise).
    std::string idText;
    try {
      idText = id.dump();
    } catch (const Json::exception&) {
      return 0;
    }
    check(answer["id"] == Json::parse(idText), "the id comes back");
  }
  return 0;
}
