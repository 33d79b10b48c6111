#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tollivan {

// Lines kept end to end in one buffer. A flood of output hands over thousands of short lines
// a read; kept this way they cost no allocation each, and the buffers serve batch after batch.
class LineBatch {
 public:
  // Appends one line made of the pieces, in order.
  template <class... Pieces>
  void add(const Pieces&... pieces) {
    (text_.append(std::string_view(pieces)), ...);
    ends_.push_back(text_.size());
  }
  std::size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  // The lines in order; valid until the batch next changes.
  std::span<const std::string_view> lines();
  // Empties the batch. Its buffers stay for the next one unless a rare giant batch made them
  // big: a batch of long lines must not leave its size behind for good.
  void clear();

 private:
  static constexpr std::size_t kKeptBytes = 1024 * 1024;

  std::string text_;
  std::vector<std::size_t> ends_;
  std::vector<std::string_view> views_;
};

}  // namespace tollivan
