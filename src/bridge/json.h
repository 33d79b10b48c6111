#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace tollivan {
using Json = nlohmann::json;

// The wire form of a message to the page. Text that is not UTF-8 (a child's raw output)
// is written with replacement characters instead of failing the whole message.
inline std::string encodeJson(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}
}  // namespace tollivan

// A list that may be absent travels as null; an empty one as [].
namespace nlohmann {
template <class T>
struct adl_serializer<std::optional<T>> {
  static void to_json(json& j, const std::optional<T>& value) {
    if (value) {
      j = *value;
    } else {
      j = nullptr;
    }
  }
  static void from_json(const json& j, std::optional<T>& value) {
    if (j.is_null()) {
      value.reset();
    } else {
      value = j.get<T>();
    }
  }
};
}  // namespace nlohmann
