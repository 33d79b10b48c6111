#pragma once

#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "bridge/json.h"
#include "common/error.h"

namespace tollivan::bridge {

// A bound operation: JSON arguments in, a JSON result or an error out.
using Operation = std::function<Result<Json>(const Json& args)>;

// The operations the page may call by name. Every call gets an answer: unknown
// names and unfitting arguments are answered with an error, never with silence.
class OperationTable {
 public:
  void add(const std::string& name, Operation operation);

  // Binds a typed function: the JSON arguments are converted to its parameters, and
  // its return value (plain, Result<T> or Status) to the answer.
  template <class R, class... Args>
  void bind(const std::string& name, std::function<R(Args...)> fn);

  // Answers one call object {"id", "method", "args"} with {"id", "ok", "result"|"error"}.
  // The id is a number, a text or null; any other id is answered with an error and null.
  Json call(const Json& request) const;
  // Calls one operation by name.
  Result<Json> invoke(const std::string& method, const Json& args) const;

  std::vector<std::string> names() const;

  // Told after each call the table has answered (whatever the answer). Set before the
  // transports start.
  void onAnswered(std::function<void()> observer) { answered_ = std::move(observer); }

 private:
  std::map<std::string, Operation> operations_;
  std::function<void()> answered_;
};

namespace detail {

template <class T>
struct IsResult : std::false_type {};
template <class T>
struct IsResult<Result<T>> : std::true_type {
  using Value = T;
};

template <class R, class Fn, class Tuple>
Result<Json> invokeToJson(Fn& fn, Tuple& args) {
  if constexpr (std::is_void_v<R>) {
    std::apply(fn, args);
    return Json(nullptr);
  } else if constexpr (IsResult<R>::value) {
    using Value = typename IsResult<R>::Value;
    R result = std::apply(fn, args);
    if (!result) return result.error();
    if constexpr (std::is_void_v<Value>) {
      return Json(nullptr);
    } else {
      return Json(std::move(*result));
    }
  } else {
    return Json(std::apply(fn, args));
  }
}

template <class... Args, std::size_t... I>
std::tuple<std::decay_t<Args>...> convertArgs(const Json& args, std::index_sequence<I...>) {
  return {args.at(I).template get<std::decay_t<Args>>()...};
}

}  // namespace detail

// Answers a call of the operation `name` with the JSON `args` by `call`, a function of
// Args... that returns R: the arguments are converted to Args, the return value (plain,
// Result<T> or Status) to the answer. Unfitting arguments are an error naming the operation.
template <class R, class... Args, class Call>
Result<Json> callTyped(const std::string& name, const Json& args, Call& call) {
  if (!args.is_array() || args.size() != sizeof...(Args)) {
    return fail(name + ": expected " + std::to_string(sizeof...(Args)) + " argument(s)");
  }
  std::tuple<std::decay_t<Args>...> converted;
  try {
    converted = detail::convertArgs<Args...>(args, std::index_sequence_for<Args...>{});
  } catch (const nlohmann::json::exception& e) {
    return fail(name + ": bad arguments: " + e.what());
  }
  return detail::invokeToJson<R>(call, converted);
}

template <class R, class... Args>
void OperationTable::bind(const std::string& name, std::function<R(Args...)> fn) {
  add(name, [name, fn = std::move(fn)](const Json& args) mutable -> Result<Json> {
    return callTyped<R, Args...>(name, args, fn);
  });
}

}  // namespace tollivan::bridge
