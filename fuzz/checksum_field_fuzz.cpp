// The checksum file of an update: whatever the server sends, the first field is a run of
// non-space bytes that starts after nothing but white space.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_support.h"
#include "update/transfer.h"

using tollivan::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  constexpr std::string_view kSpace = " \t\n\r\v\f";
  const auto field = tollivan::update::firstField(text);
  const std::size_t begin = text.find_first_not_of(kSpace);
  check(field.has_value() == (begin != std::string_view::npos), "a field iff not all space");
  if (!field) return 0;
  check(!field->empty(), "the field is not empty");
  check(field->find_first_of(kSpace) == std::string::npos, "the field holds no space");
  check(text.substr(begin, field->size()) == *field, "the field is where the text's starts");
  const std::size_t after = begin + field->size();
  check(after == text.size() || kSpace.find(text[after]) != std::string_view::npos,
        "the field runs to a space or the end");
  return 0;
}
