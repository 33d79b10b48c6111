// The bytes of one connection to the loopback server, served the way a socket's are: the
// request line and headers, the Host and Origin check, the token check, the body limit and
// the call's answer. A request the checks refuse is answered from its headers alone: not a
// byte of its body is read.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "bridge/event_stream.h"
#include "bridge/loopback_server.h"
#include "bridge/operation_table.h"
#include "fuzz_support.h"

using namespace tollivan;
using tollivan::fuzz::check;

namespace {

constexpr std::string_view kToken =
    "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

bridge::LoopbackServer& server() {
  static const bridge::OperationTable operations = [] {
    bridge::OperationTable t;
    t.bind("GetAppVersion", std::function<std::string()>([] { return std::string("v1.0.14"); }));
    t.bind("Echo", std::function<std::string(const std::string&)>(
                       [](const std::string& text) { return text; }));
    return t;
  }();
  static bridge::EventStream events;
  static bridge::LoopbackServer loopback(operations, events, std::string(kToken));
  return loopback;
}

int statusOf(std::string_view answer) {
  constexpr std::string_view prefix = "HTTP/1.1 ";
  if (!answer.starts_with(prefix) || answer.size() < prefix.size() + 3) return 0;
  return std::stoi(std::string(answer.substr(prefix.size(), 3)));
}

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view incoming(reinterpret_cast<const char*>(data), size);
  const bridge::LoopbackServer::Replay replay = server().replayConnection(incoming);
  check(replay.consumed <= incoming.size(), "the server reads only what came");
  if (replay.answered.empty()) return 0;
  check(replay.answered.starts_with("HTTP/1.1 "), "an answer starts with a status line");

  // A call is answered only to a request that carries the token.
  if (replay.answered.find("Content-Type: application/json") != std::string::npos) {
    check(incoming.find(std::string("Bearer ") + std::string(kToken)) != std::string_view::npos,
          "a call answered without the token");
  }

  // The first request refused by the checks: its headers end at the first empty line, and
  // the server read nothing past them. (A chunked body is read up to the limit before it is
  // refused; that is the one refusal that reads.)
  const int status = statusOf(replay.answered);
  const std::size_t headersEnd = incoming.find("\n\r\n");
  if (headersEnd == std::string_view::npos) return 0;
  const bool chunked =
      lower(incoming.substr(0, headersEnd)).find("transfer-encoding") != std::string::npos;
  const bool refusedUnread = status == 401 || status == 403 || status == 405 || status == 411 ||
                             (status == 413 && !chunked);
  if (refusedUnread) {
    check(replay.consumed <= headersEnd + 3, "a refused request's body was read");
  }
  return 0;
}
