#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.h"

namespace tollivan::school {

// One HTTP exchange with the central service. Every request gets a client of its own whose
// time-out covers the whole exchange, body included; redirects are followed (http and https
// only, at most 10, and fewer where the request says so) and certificates are checked against
// the system's store. Nothing is sent that the caller did not put in: no authentication
// header, no User-Agent unless given.
struct HttpRequest {
  std::string method = "GET";  // "GET" or "POST"
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::chrono::milliseconds timeout{15000};
  // What is fetched here gets installed as root: neither the first address nor any redirect
  // may be plain http, except to this machine itself (tests, a developer's own server). A
  // refused address fails the exchange with "https가 아닌 주소는 허용되지 않습니다: <url>".
  bool secureOnly = false;
  // Set by what carries a password or personal data (the school login, a help report). The
  // first address must be one that maySendSecretsTo allows with `developmentBase`: someone
  // configured it. A redirect names whatever the answering server chose, so each must be
  // https or lead back to the first address's own origin; plain http elsewhere, even on this
  // machine, may reach a port another user holds. A refused address fails the exchange with
  // the text above before anything is sent to it.
  bool carriesSecrets = false;
  // A developer's own central service configured explicitly ("" for none).
  std::string developmentBase;
  // A certificate authority file trusted instead of the system's store; only tests set it.
  std::string caFile;
};

struct HttpResponse {
  long status = 0;
  std::string body;
};

// Receives the body in pieces as it arrives, with the response's status; false stops the
// transfer with an error.
using BodySink = std::function<bool(long status, std::string_view piece)>;

// Whether `url` can be sent to at all: an absolute http or https address.
Status checkURL(const std::string& url);

// Whether a secureOnly request may go to `url`: https anywhere, or http to a loopback host
// (127.0.0.0/8, [::1], "localhost").
bool isSecureOrLoopback(const std::string& url);

// Whether a password or a report may go to `url`: what isSecureOrLoopback allows, or plain
// http under `developmentBase`, a developer's own service configured explicitly ("" for none).
bool maySendSecretsTo(const std::string& url, const std::string& developmentBase);

// "https가 아닌 주소는 허용되지 않습니다: <url>", for an address refused by the rules above.
Error insecureAddressRefusal(const std::string& url);

// The largest body send() keeps. Nothing the central service answers comes near it; a longer
// one is cut off and the exchange fails rather than filling memory.
inline constexpr std::size_t kMaxKeptBody = 1024 * 1024;

// Sends the request and keeps the whole body. A failure before any status arrived (name,
// connection, TLS, time-out) is an error reading `Post "<url>": <what failed>`; a body over
// kMaxKeptBody stops the transfer with `Post "<url>": the answer is larger than 1048576 bytes`.
Result<HttpResponse> send(const HttpRequest& request);

// The same, handing the body to `sink` instead of keeping it.
Result<long> send(const HttpRequest& request, const BodySink& sink);

// Sends the request and reads no body at all.
Result<long> sendDiscardingBody(const HttpRequest& request);

}  // namespace tollivan::school
