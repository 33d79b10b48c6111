#pragma once

#include <optional>
#include <string>

#include "common/error.h"
#include "school/http_client.h"

// What the HTTP library behind the client carries out (libcurl, WinHTTP on Windows), and
// what both sides word alike.
namespace tollivan::school {

// One exchange, redirects followed as HttpRequest describes; the body goes to `sink`, or
// nowhere when it is null.
Result<long> perform(const HttpRequest& request, const BodySink* sink);

// "Post", "Get": how the failing request is named at the front of the error.
std::string methodWord(const std::string& method);

// "https가 아닌 주소는 허용되지 않습니다: <url>".
std::string refusal(const std::string& url);

// "<scheme>://<host>:<port>" of an absolute http or https address, lower-cased and with the
// port written out; nullopt for anything else.
std::optional<std::string> urlOrigin(const std::string& url);

// Whether `request` may be sent to `url`: its first address, or one a redirect named. A
// refusal names `url`.
Status checkDestination(const HttpRequest& request, const std::string& url, bool redirected);

}  // namespace tollivan::school
