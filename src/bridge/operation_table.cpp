/*
 * Answers JSON calls from a map of named operations. A request goes through call, which checks its
 * shape and hands the method and arguments to invoke; the value or error that comes back is
 * written into the answer. Nothing here locks, so adding an operation must not overlap with calls
 * on other threads.
 */
#include "bridge/operation_table.h"

namespace tollivan::bridge {

// Adding a name again replaces its earlier operation.
void OperationTable::add(const std::string& name, Operation operation) {
  operations_[name] = std::move(operation);
}

Result<Json> OperationTable::invoke(const std::string& method, const Json& args) const {
  auto found = operations_.find(method);
  if (found == operations_.end()) return fail("unknown method: " + method);
  try {
    return found->second(args);
  } catch (const nlohmann::json::exception& e) {
    // A result that cannot be written as JSON (for example text that is not UTF-8).
    return fail(method + ": " + e.what());
  }
}

Json OperationTable::call(const Json& request) const {
  Json answer = Json::object();
  answer["id"] = nullptr;
  // Returns a copy of the answer with whatever id it holds by then: null until the id check has
  // passed.
  auto failWith = [&answer](const std::string& text) {
    answer["ok"] = false;
    answer["error"] = text;
    return answer;
  };
  if (!request.is_object()) return failWith("a call must be a JSON object");
  // Only a scalar id travels back: a nested one would be copied and written level by level.
  if (auto id = request.find("id"); id != request.end()) {
    if (!id->is_number() && !id->is_string() && !id->is_null()) {
      return failWith("a call's id must be a number, a text or null");
    }
    answer["id"] = *id;
  }
  auto method = request.find("method");
  if (method == request.end() || !method->is_string())
    return failWith("a call needs a method name");
  // Left-out args count as an empty list, which suits an operation without parameters.
  Json args = request.value("args", Json::array());
  if (!args.is_array()) return failWith("args must be a list");

  Result<Json> result = invoke(method->get<std::string>(), args);
  // Unknown methods and failed operations are reported too, since invoke returns them as errors.
  if (answered_) answered_();
  if (!result) return failWith(result.error().text());
  answer["ok"] = true;
  answer["result"] = std::move(*result);
  return answer;
}

std::vector<std::string> OperationTable::names() const {
  std::vector<std::string> out;
  for (const auto& [name, _] : operations_) out.push_back(name);
  return out;
}

}  // namespace tollivan::bridge
