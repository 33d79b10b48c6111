// The server's output as the dashboard log splits it: fed in arbitrary pieces, the lines
// are exactly those of a plain reference split, and none is longer than its cap and the
// marker.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/line_splitter.h"
#include "fuzz_support.h"

using tollivan::LineSplitter;
using tollivan::fuzz::check;

namespace {

std::vector<std::string> referenceLines(std::string_view stream, std::size_t maxLine) {
  std::vector<std::string> out;
  while (!stream.empty()) {
    const std::size_t lf = stream.find('\n');
    std::string line(stream.substr(0, lf));
    stream = lf == std::string_view::npos ? std::string_view{} : stream.substr(lf + 1);
    if (line.ends_with('\r')) line.pop_back();
    if (line.size() > maxLine) {
      line.resize(maxLine);
      line.append(LineSplitter::kTruncatedMarker);
    }
    out.push_back(std::move(line));
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  // Small caps reach the truncation paths with small inputs.
  const std::size_t maxLine = provider.ConsumeIntegralInRange<std::size_t>(0, 64);
  std::vector<std::string> pieces;
  std::string stream;
  while (provider.remaining_bytes() > 0) {
    pieces.push_back(provider.ConsumeRandomLengthString(96));
    stream += pieces.back();
  }

  LineSplitter splitter(maxLine);
  std::vector<std::string> lines;
  const LineSplitter::Sink sink = [&](const std::string& line) {
    check(line.size() <= maxLine + LineSplitter::kTruncatedMarker.size(), "line within its cap");
    check(line.find('\n') == std::string::npos, "no line feed inside a line");
    lines.push_back(line);
  };
  for (const std::string& piece : pieces) splitter.feed(piece, sink);
  splitter.finish(sink);
  check(lines == referenceLines(stream, maxLine), "same lines as the reference split");
  return 0;
}
