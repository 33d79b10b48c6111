/*
 * Feeds the splitter streams cut at awkward places and compares the lines that come out. Each case
 * runs twice, once through a sink and once through a LineBatch, because the batch form has its own
 * quick path for lines that lie whole in one read and must still agree with the general one. A
 * final test streams about 100 MB without a line feed to check the cap.
 */
#include "common/line_splitter.h"

#include <gtest/gtest.h>

#include <vector>

namespace tollivan {
namespace {

// The small default cap of 16 lets the cases reach the limit with short literals; finish must come
// last, as it hands over a line still waiting for its end.
std::vector<std::string> split(const std::vector<std::string>& chunks, std::size_t maxLine = 16) {
  LineSplitter splitter(maxLine);
  std::vector<std::string> lines;
  auto sink = [&lines](const std::string& line) { lines.push_back(line); };
  for (const auto& chunk : chunks) splitter.feed(chunk, sink);
  splitter.finish(sink);
  return lines;
}

// The same through a batch, as the server's output is read.
std::vector<std::string> splitIntoBatch(const std::vector<std::string>& chunks,
                                        std::size_t maxLine = 16) {
  // One splitter serves all chunks, since it carries an unfinished line from one read to the next.
  LineSplitter splitter(maxLine);
  LineBatch batch;
  std::vector<std::string> lines;
  for (const auto& chunk : chunks) {
    splitter.feed(chunk, batch);
    // The texts are copied into strings before clear, because the batch's views point into its own
    // buffer.
    lines.insert(lines.end(), batch.lines().begin(), batch.lines().end());
    batch.clear();
  }
  // An unended last line is still inside the splitter, not in the batch, and finish delivers to a
  // sink.
  splitter.finish([&lines](const std::string& line) { lines.push_back(line); });
  return lines;
}

TEST(LineSplitter, CutsLinesTheWayTheLogShowsThem) {
  const std::string marker(LineSplitter::kTruncatedMarker);
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<std::string> lines;
  };
  // "0123456789abcdef" is exactly the cap of 16. With a carriage return it takes 17 bytes, which
  // the splitter can still hold, so the return is dropped and no marker appears. With "X\r" it
  // takes 18: the splitter keeps 17, marks the line as truncated and cuts it back to 16 before
  // adding the marker.
  const std::vector<Case> cases{
      {"plain lines", {"a\nb\n"}, {"a", "b"}},
      {"CRLF drops the CR", {"a\r\nb\r\n"}, {"a", "b"}},
      {"lone CR inside a line stays", {"a\rb\n"}, {"a\rb"}},
      {"empty line is a line", {"a\n\nb\n"}, {"a", "", "b"}},
      {"line of a lone CR is empty", {"\r\nb\n"}, {"", "b"}},
      {"last line without a line end", {"a\nlast"}, {"a", "last"}},
      {"nothing after the last line feed", {"a\n"}, {"a"}},
      {"empty stream", {}, {}},
      {"line split across reads", {"hel", "lo\r", "\nwor", "ld\n"}, {"hello", "world"}},
      {"line of exactly the cap", {"0123456789abcdef\n"}, {"0123456789abcdef"}},
      {"line of the cap plus CRLF", {"0123456789abcdef\r\n"}, {"0123456789abcdef"}},
      {"CRLF split across reads", {"a\r", "\nb\n"}, {"a", "b"}},
      {"line one over the cap before its CRLF",
       {"0123456789abcdefX\r\nb\n"},
       {"0123456789abcdef" + marker, "b"}},
      {"overlong line keeps its head and the marker",
       {"0123456789abcdefXYZ\nnext\n"},
       {"0123456789abcdef" + marker, "next"}},
      {"overlong line across reads",
       {"0123456789", "abcdefXYZ", "XYZ\n"},
       {"0123456789abcdef" + marker}},
      {"overlong last line without end", {"0123456789abcdefXYZ"}, {"0123456789abcdef" + marker}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(split(c.chunks), c.lines) << c.name;
    // Chunks that end in mid-line push the batch form off its quick path, so both of its routes
    // are covered.
    EXPECT_EQ(splitIntoBatch(c.chunks), c.lines) << c.name << ", through a batch";
  }
}

TEST(LineSplitter, HostileStreamWithoutLineFeedsStaysBounded) {
  LineSplitter splitter(1024);
  std::size_t lines = 0;
  std::size_t longest = 0;
  auto sink = [&](const std::string& line) {
    ++lines;
    longest = std::max(longest, line.size());
  };
  const std::string chunk(4096, 'x');
  // The first chunk fills the pending line to 1025 bytes and marks it truncated; later chunks are
  // dropped without being stored.
  for (int i = 0; i < 25'000; ++i) splitter.feed(chunk, sink);  // 100 MB, no line feed
  splitter.feed("\n", sink);
  // Nothing reaches the sink until the line feed, and then it arrives as a single line.
  EXPECT_EQ(lines, 1u);
  // The marker comes on top of the cap, so a delivered line may be longer than maxLine by the
  // marker's bytes.
  EXPECT_EQ(longest, 1024 + LineSplitter::kTruncatedMarker.size());
}

}  // namespace
}  // namespace tollivan
