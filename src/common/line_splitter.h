#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "common/line_batch.h"

namespace tollivan {

// Cuts a byte stream into lines. A line ends at a line feed; a carriage return right
// before it is dropped too. A line longer than the cap keeps its first `maxLine` bytes
// and the marker; the rest of it is dropped, so that a child that never writes a line
// feed cannot make the program's memory grow without limit.
class LineSplitter {
 public:
  // Receives each line; the text is valid only during the call.
  using Sink = std::function<void(const std::string&)>;
  static constexpr std::size_t kDefaultMaxLine = 64 * 1024;
  static constexpr std::string_view kTruncatedMarker = " …[줄이 너무 길어 나머지를 생략했습니다]";

  explicit LineSplitter(std::size_t maxLine = kDefaultMaxLine) : maxLine_(maxLine) {}

  // Hands every line completed by `bytes` to `sink`, in order.
  void feed(std::string_view bytes, const Sink& sink);
  // The same, adding the lines to a batch: a line that lies whole in `bytes` is copied once,
  // straight from them.
  void feed(std::string_view bytes, LineBatch& lines);
  // At the end of the stream: hands over a last line that had no line end.
  void finish(const Sink& sink);

 private:
  void complete(const Sink& sink);

  std::size_t maxLine_;
  std::string pending_;
  bool truncated_ = false;
  bool hasPending_ = false;
};

}  // namespace tollivan
