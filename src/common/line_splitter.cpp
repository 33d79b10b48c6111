#include "common/line_splitter.h"

namespace tollivan {

void LineSplitter::feed(std::string_view bytes, const Sink& sink) {
  while (!bytes.empty()) {
    const std::size_t lineFeed = bytes.find('\n');
    const std::string_view piece = bytes.substr(0, lineFeed);
    hasPending_ = true;
    if (!truncated_) {
      // One byte over the cap is kept so that a carriage return ending a full line
      // is not mistaken for an overflow; pending_ never grows past that.
      const std::size_t room = maxLine_ + 1 - pending_.size();
      if (piece.size() <= room) {
        pending_.append(piece);
      } else {
        pending_.append(piece.substr(0, room));
        truncated_ = true;
      }
    }
    if (lineFeed == std::string_view::npos) return;
    complete(sink);
    bytes.remove_prefix(lineFeed + 1);
  }
}

void LineSplitter::feed(std::string_view bytes, LineBatch& lines) {
  const Sink add = [&lines](const std::string& line) { lines.add(line); };
  while (!bytes.empty()) {
    const std::size_t lineFeed = bytes.find('\n');
    if (lineFeed == std::string_view::npos) {
      feed(bytes, add);
      return;
    }
    std::string_view line = bytes.substr(0, lineFeed);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!hasPending_ && line.size() <= maxLine_) {
      lines.add(line);
    } else {
      // The end of a line begun earlier, or one over the cap: the general way.
      feed(bytes.substr(0, lineFeed + 1), add);
    }
    bytes.remove_prefix(lineFeed + 1);
  }
}

void LineSplitter::finish(const Sink& sink) {
  if (hasPending_) complete(sink);
}

void LineSplitter::complete(const Sink& sink) {
  if (!truncated_ && !pending_.empty() && pending_.back() == '\r') pending_.pop_back();
  if (pending_.size() > maxLine_) {
    pending_.resize(maxLine_);
    truncated_ = true;
  }
  if (truncated_) pending_.append(kTruncatedMarker);
  truncated_ = false;
  hasPending_ = false;
  sink(pending_);
  // Cleared, not released: the next line reuses the buffer.
  pending_.clear();
}

}  // namespace tollivan
