#include "app/event_context.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace tollivan {
namespace {

// The page must not tell a batch's events from ones sent alone: each element of the array
// is the very text a single emit makes, whatever the line holds.
TEST(EventContext, ABatchIsTheArrayOfTheSingleEvents) {
  const std::vector<std::string> lines{
      "09:00:00 plain",        "09:00:00 \"quoted\" \\ back\tslash",        "09:00:00 한국어 줄",
      "09:00:00 bad \xff\xfe", std::string("09:00:00 nul \0 ctl \x01", 21), ""};
  std::vector<std::string> delivered;
  EventContext context({.deliver = [&](const std::string& e) { delivered.push_back(e); }});

  std::string singles = "[";
  for (const auto& line : lines) {
    context.emit("server-log", {line});
    singles += (singles.size() > 1 ? "," : "") + delivered.back();
  }
  singles += "]";
  const std::vector<std::string_view> views(lines.begin(), lines.end());
  context.emitEach("server-log", views);
  EXPECT_EQ(delivered.back(), singles);

  const std::string_view one = lines[2];
  context.emitEach("server-log", {&one, 1});
  EXPECT_EQ(delivered.back(), delivered[2]);
  const auto count = delivered.size();
  context.emitEach("server-log", {});
  context.close();
  context.emitEach("server-log", views);
  EXPECT_EQ(delivered.size(), count);
}

}  // namespace
}  // namespace tollivan
