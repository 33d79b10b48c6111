/*
 * Rebuilds line views from the end offsets kept beside one shared text buffer, and empties those
 * buffers between batches.
 */
#include "common/line_batch.h"

namespace tollivan {

std::span<const std::string_view> LineBatch::lines() {
  // Views are made afresh on request, since an append may move text_. For "ab", "" and "c" the
  // ends are 2, 2 and 3, so the empty line comes out as a view of length 0.
  views_.clear();
  std::size_t begin = 0;
  for (const std::size_t end : ends_) {
    views_.emplace_back(text_.data() + begin, end - begin);
    begin = end;
  }
  return views_;
}

void LineBatch::clear() {
  // Both capacities count: a flood of empty lines grows ends_ while text_ stays small.
  if (text_.capacity() > kKeptBytes || ends_.capacity() * sizeof(std::size_t) > kKeptBytes) {
    text_ = std::string();
    ends_ = std::vector<std::size_t>();
    views_ = std::vector<std::string_view>();
    return;
  }
  text_.clear();
  ends_.clear();
  views_.clear();
}

}  // namespace tollivan
