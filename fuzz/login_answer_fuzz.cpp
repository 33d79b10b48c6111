// The central service's answers to a school login: the 200 body and the refusal body.
// An accepted answer names a school code, and the body written from the school reads back.
#include <cstddef>
#include <cstdint>
#include <string>

#include "bridge/json.h"
#include "fuzz_support.h"
#include "school/school_login.h"

using tollivan::Json;
using tollivan::fuzz::check;
using namespace tollivan::school;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);

  const std::string reason = refusalReason(body);
  if (!reason.empty()) {
    const Json parsed = Json::parse(body, nullptr, false);
    check(parsed.is_object() && parsed.value("error", "") == reason,
          "a reason is the error member of an object");
  }

  const auto school = parseLoginResponse(body);
  if (!school) {
    check(!school.error().text().empty(), "a refusal says why");
    return 0;
  }
  check(!school->code.empty(), "an accepted answer names a school code");
  std::string again;
  try {
    again = Json{{"status", "ok"},
                 {"school", {{"school_code", school->code}, {"school_name", school->name}}}}
                .dump();
  } catch (const Json::exception&) {
    return 0;  // not UTF-8: cannot be written as JSON
  }
  const auto reread = parseLoginResponse(again);
  check(reread && reread->code == school->code && reread->name == school->name,
        "a written answer reads back the same");
  return 0;
}
