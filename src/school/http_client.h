#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.h"

namespace tollivan::school {

// One HTTP exchange with the central service. Every request gets a client of its own whose
// time-out covers the whole exchange, body included; redirects are followed (http and https
// only) and certificates are checked against the system's store. Nothing is sent that the
// caller did not put in: no authentication header, no User-Agent unless given.
struct HttpRequest {
  std::string method = "GET";  // "GET" or "POST"
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::chrono::milliseconds timeout{15000};
};

struct HttpResponse {
  long status = 0;
  std::string body;
};

// Receives the body in pieces as it arrives; false stops the transfer with an error.
using BodySink = std::function<bool(std::string_view piece)>;

// Whether `url` can be sent to at all: an absolute http or https address.
Status checkURL(const std::string& url);

// Sends the request and keeps the whole body. A failure before any status arrived (name,
// connection, TLS, time-out) is an error reading `Post "<url>": <what failed>`.
Result<HttpResponse> send(const HttpRequest& request);

// The same, handing the body to `sink` instead of keeping it (the status is still known
// before the sink's first piece).
Result<long> send(const HttpRequest& request, const BodySink& sink);

// Sends the request and reads no body at all.
Result<long> sendDiscardingBody(const HttpRequest& request);

}  // namespace tollivan::school
