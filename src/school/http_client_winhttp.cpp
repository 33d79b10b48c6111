/*
 * Sends an HTTP request through WinHTTP and follows its redirects by hand, passing the final
 * answer's body to a sink piece by piece. perform checks the address, opens one session and loops:
 * exchange makes a single hop, and a location in its result means another round once
 * checkDestination has let the new address through. The session and the deadline are shared by all
 * hops of a request. crack is the one parser behind connecting, comparing origins and checking
 * addresses, so these agree on how a URL is read. Text is UTF-8 towards callers and UTF-16 towards
 * WinHTTP, with widen and narrow between them.
 */
#include <winsock2.h>
// Winsock first (windows.h would bring its older version), then what needs both.
#include <windows.h>
#include <ws2tcpip.h>
// The shell's and WinHTTP's headers need windows.h's types first.
#include <shlwapi.h>
#include <winhttp.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cwctype>
#include <memory>
#include <mutex>
#include <optional>

#include "school/http_client.h"
#include "school/http_exchange.h"

// The central service client on Windows: WinHTTP, which checks certificates against the
// system's own store.
namespace tollivan::school {

namespace {

constexpr int kMaxRedirects = 10;
constexpr std::size_t kMaxUrlLength = 8192;

// Converts in two passes, the first only counting. The explicit length keeps a terminator out of
// the count: the 9 UTF-8 bytes of "한빛초" become 3 wide characters. Empty text returns early because
// the conversion call treats a length of 0 as an error.
std::wstring widen(std::string_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  std::wstring wide(
      static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0)),
      L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), static_cast<int>(wide.size()));
  return wide;
}

std::string narrow(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  std::string out(static_cast<std::size_t>(WideCharToMultiByte(CP_UTF8, 0, text.data(), size,
                                                               nullptr, 0, nullptr, nullptr)),
                  '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), static_cast<int>(out.size()),
                      nullptr, nullptr);
  return out;
}

// WinHTTP's own failures are worded by winhttp.dll, the others by the system.
std::string errorText(DWORD code) {
  // FORMAT_MESSAGE_ALLOCATE_BUFFER makes Windows allocate the text and store its address here,
  // hence the cast of a pointer to this pointer below. The text has to be released with LocalFree,
  // after narrow has copied it.
  wchar_t* buffer = nullptr;
  const bool fromWinHttp = code >= WINHTTP_ERROR_BASE && code <= WINHTTP_ERROR_LAST;
  const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
                      (fromWinHttp ? FORMAT_MESSAGE_FROM_HMODULE : FORMAT_MESSAGE_FROM_SYSTEM);
  const DWORD length =
      FormatMessageW(flags, fromWinHttp ? GetModuleHandleW(L"winhttp.dll") : nullptr, code,
                     MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                     reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text = length > 0 && buffer != nullptr ? narrow({buffer, length}) : "";
  LocalFree(buffer);
  // System messages end in a full stop and a line break. Both go, since the text becomes the tail
  // of a longer error line.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.')) {
    text.pop_back();
  }
  if (code == ERROR_WINHTTP_TIMEOUT) return "the operation timed out";
  // Without a message for the code, for instance when the English texts are not installed, the
  // number is still reported.
  return text.empty() ? fmt::format("WinHTTP error {}", code) : text;
}

struct HandleCloser {
  void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};
using Handle = std::unique_ptr<std::remove_pointer_t<HINTERNET>, HandleCloser>;

// An address taken apart by crack: scheme and host in lower case, the port filled in even when the
// address leaves it out, the path never empty and without a fragment.
struct Url {
  std::wstring scheme;
  std::wstring host;
  INTERNET_PORT port = 0;
  std::wstring pathAndQuery;
  bool secure = false;
};

// nullopt with the reason when the address is not an absolute http or https one.
std::optional<Url> crack(const std::string& url, DWORD* why = nullptr) {
  const std::wstring wide = widen(url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  // A length of -1 with a null pointer asks for that part as a pointer into the string passed in,
  // not a copy. The parts are therefore valid only while `wide` lives, and are copied into
  // `cracked` below.
  parts.dwSchemeLength = static_cast<DWORD>(-1);
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (wide.empty() || !WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &parts)) {
    if (why != nullptr) *why = GetLastError();
    return std::nullopt;
  }
  Url cracked;
  cracked.scheme.assign(parts.lpszScheme, parts.dwSchemeLength);
  for (wchar_t& c : cracked.scheme) c = static_cast<wchar_t>(std::towlower(c));
  cracked.host.assign(parts.lpszHostName, parts.dwHostNameLength);
  for (wchar_t& c : cracked.host) c = static_cast<wchar_t>(std::towlower(c));
  cracked.port = parts.nPort;
  cracked.pathAndQuery.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
  cracked.pathAndQuery.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  // The fragment stays with the client.
  if (const auto hash = cracked.pathAndQuery.find(L'#'); hash != std::wstring::npos) {
    // "/a?b=1#c" arrives as the path "/a" and the extra "?b=1#c"; what is kept is "/a?b=1".
    cracked.pathAndQuery.resize(hash);
  }
  if (cracked.pathAndQuery.empty()) cracked.pathAndQuery = L"/";
  cracked.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) {
    // The same code WinHTTP uses for a scheme it does not know, so checkURL words both cases
    // alike.
    if (why != nullptr) *why = ERROR_WINHTTP_UNRECOGNIZED_SCHEME;
    return std::nullopt;
  }
  return cracked;
}

std::wstring originOf(const Url& url) {
  return url.scheme + L"://" + url.host + L":" + std::to_wstring(url.port);
}

// Winsock's address parsing wants Winsock started.
void startWinsockOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    WSADATA data{};
    WSAStartup(MAKEWORD(2, 2), &data);
  });
}

// Expects the host as crack leaves it, in lower case. Only the literal name localhost and numeric
// addresses count; no name is looked up.
bool isLoopbackHost(std::wstring host) {
  startWinsockOnce();
  if (host == L"localhost") return true;
  // An IPv6 host keeps its brackets in a URL, but inet_pton wants it bare: "[::1]" becomes "::1".
  if (host.size() > 2 && host.front() == L'[' && host.back() == L']') {
    host = host.substr(1, host.size() - 2);
  }
  const std::string text = narrow(host);
  in6_addr v6{};
  if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  in_addr v4{};
  return inet_pton(AF_INET, text.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  // Sizes are compared first so that std::equal cannot run past the end of `b`. The casts matter
  // because tolower is undefined for negative char values.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Builds one "Name: value" line per header, each ended by CR LF as WinHTTP expects. Without
// credentials, Authorization and Cookie are left out however they are capitalised; all other
// headers still go.
std::wstring headerLines(const HttpRequest& request, bool withCredentials) {
  std::string lines;
  for (const auto& [name, value] : request.headers) {
    if (!withCredentials &&
        (equalsIgnoringCase(name, "Authorization") || equalsIgnoringCase(name, "Cookie"))) {
      continue;
    }
    lines += name + ": " + value + "\r\n";
  }
  return widen(lines);
}

std::optional<std::wstring> header(HINTERNET request, DWORD which) {
  // The first query is meant to fail: it has no buffer and only reports the bytes needed,
  // terminator included. Any other error, such as a missing header, gives nullopt.
  DWORD size = 0;
  WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                      WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return std::nullopt;
  std::wstring value(size / sizeof(wchar_t), L'\0');
  if (!WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size,
                           WINHTTP_NO_HEADER_INDEX)) {
    return std::nullopt;
  }
  // After success `size` is in bytes without the terminator, so this trims the terminator's place
  // off the string.
  value.resize(size / sizeof(wchar_t));
  return value;
}

// The address a redirect's Location names, resolved against the address that answered.
std::optional<std::string> resolve(const std::string& base, const std::wstring& location) {
  // Longer addresses than the shell's own limit are not followed.
  std::wstring combined(kMaxUrlLength, L'\0');
  // Holds the buffer's capacity going in and the combined address's length, without terminator,
  // coming out.
  DWORD length = static_cast<DWORD>(combined.size());
  if (UrlCombineW(widen(base).c_str(), location.c_str(), combined.data(), &length, 0) != S_OK) {
    return std::nullopt;
  }
  combined.resize(length);
  return narrow(combined);
}

// `location` is set only for a 3xx answer that names one, already made absolute. perform goes on
// while it is set and otherwise returns `status`.
struct Hop {
  long status = 0;
  std::optional<std::string> location;
};

// One request and its answer's body, redirects not followed.
Result<Hop> exchange(HINTERNET session, const HttpRequest& request, const std::string& url,
                     const std::string& method, bool withCredentials, const BodySink* sink,
                     std::chrono::steady_clock::time_point deadline, const std::string& prefix) {
  auto failed = [&prefix](DWORD code) { return fail(prefix + ": " + errorText(code)); };
  const auto target = crack(url);
  if (!target) return fail(prefix + ": not an http or https address: " + url);
  Handle connection(WinHttpConnect(session, target->host.c_str(), target->port, 0));
  if (!connection) return failed(GetLastError());
  const std::wstring verb = widen(method.empty() ? "GET" : method);
  Handle handle(WinHttpOpenRequest(connection.get(), verb.c_str(), target->pathAndQuery.c_str(),
                                   nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                   target->secure ? WINHTTP_FLAG_SECURE : 0));
  if (!handle) return failed(GetLastError());
  // Redirects are followed here, where every address is looked at before anything goes to it.
  DWORD noRedirects = WINHTTP_DISABLE_REDIRECTS;
  WinHttpSetOption(handle.get(), WINHTTP_OPTION_DISABLE_FEATURE, &noRedirects, sizeof noRedirects);
  const std::wstring headers = headerLines(request, withCredentials);
  const bool withBody = method == "POST";
  // The body goes out only with POST, so a POST turned into a GET by a redirect no longer carries
  // it.
  const DWORD bodySize = withBody ? static_cast<DWORD>(request.body.size()) : 0;
  if (!WinHttpSendRequest(
          handle.get(), headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
          headers.empty() ? 0 : static_cast<DWORD>(-1L),
          withBody ? const_cast<char*>(request.body.data()) : WINHTTP_NO_REQUEST_DATA, bodySize,
          bodySize, 0) ||
      !WinHttpReceiveResponse(handle.get(), nullptr)) {
    return failed(GetLastError());
  }
  DWORD status = 0;
  DWORD size = sizeof status;
  WinHttpQueryHeaders(handle.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                      WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
  Hop hop{.status = static_cast<long>(status), .location = std::nullopt};
  // A 3xx answer without a Location is treated as a final answer and its body is read below.
  if (status >= 300 && status < 400) {
    if (auto location = header(handle.get(), WINHTTP_QUERY_LOCATION)) {
      hop.location = resolve(url, *location);
      if (!hop.location)
        return fail(prefix + ": cannot follow the redirect to " + narrow(*location));
      return hop;  // a redirect's own page is not the answer
    }
  }
  std::string piece;
  for (;;) {
    // Looked at between pieces, so a body that trickles in cannot outlast the deadline by keeping
    // each single read short. A read that blocks is bounded by the session's own timeouts.
    if (std::chrono::steady_clock::now() > deadline) {
      return fail(fmt::format("{}: timed out after {} ms", prefix, request.timeout.count()));
    }
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(handle.get(), &available)) return failed(GetLastError());
    if (available == 0) break;
    piece.resize(available);
    DWORD read = 0;
    if (!WinHttpReadData(handle.get(), piece.data(), available, &read)) {
      return failed(GetLastError());
    }
    if (read == 0) break;
    // With a null sink the body is still read to its end, then dropped. The sink sees bodies of
    // every final status, errors included.
    if (sink != nullptr && !(*sink)(hop.status, std::string_view(piece.data(), read))) {
      return fail(prefix + ": the body's receiver stopped the transfer");
    }
  }
  return hop;
}

}  // namespace

Result<long> perform(const HttpRequest& request, const BodySink* sink) {
  const std::string prefix = methodWord(request.method) + " \"" + request.url + "\"";
  if (Status allowed = checkDestination(request, request.url, false); !allowed) {
    return allowed.error();
  }
  if (!request.caFile.empty()) {
    return fail(prefix + ": a certificate authority file is not used on Windows");
  }
  const auto first = crack(request.url);
  if (!first) return fail(prefix + ": not an http or https address");
  // No User-Agent unless the caller gives one.
  Handle session(WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                             WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) return fail(prefix + ": cannot create an HTTP client");
  // WinHTTP takes an int of milliseconds, so longer timeouts are capped. A timeout of 0 leaves
  // WinHTTP's defaults in place and sets no deadline.
  const int timeout = static_cast<int>(std::min<long long>(request.timeout.count(), 0x7fffffff));
  if (timeout > 0) WinHttpSetTimeouts(session.get(), timeout, timeout, timeout, timeout);
  const auto deadline = request.timeout.count() > 0
                            ? std::chrono::steady_clock::now() + request.timeout
                            : std::chrono::steady_clock::time_point::max();
  const std::wstring firstOrigin = originOf(*first);
  std::string url = request.url;
  std::string method = request.method.empty() ? "GET" : request.method;
  for (int redirects = 0;; ++redirects) {
    const auto here = crack(url);
    // Compared with the first origin, not the previous hop's: credentials are withheld on a
    // foreign host and sent again if a later redirect returns to the first one.
    const bool sameOrigin = here && originOf(*here) == firstOrigin;
    auto hop = exchange(session.get(), request, url, method, sameOrigin, sink, deadline, prefix);
    if (!hop) return hop.error();
    if (!hop->location) return hop->status;
    // Ten redirects are followed, which makes up to eleven requests; a redirect in the eleventh
    // answer fails here.
    if (redirects == kMaxRedirects) {
      return fail(fmt::format("{}: Maximum ({}) redirects followed", prefix, kMaxRedirects));
    }
    url = *hop->location;
    // Has to come before the next round, because exchange would already send the request to the
    // new address.
    if (Status allowed = checkDestination(request, url, true); !allowed) return allowed.error();
    if (!crack(url)) return fail(prefix + ": a redirect leaves the web: " + url);
    // What browsers do for GET and POST: a 301, 302 or 303 answer to a POST is fetched with GET.
    if (method == "POST" && (hop->status == 301 || hop->status == 302 || hop->status == 303)) {
      method = "GET";
    }
  }
}

Status checkURL(const std::string& url) {
  DWORD why = 0;
  if (crack(url, &why)) return ok();
  if (why == ERROR_WINHTTP_UNRECOGNIZED_SCHEME) {
    return fail(fmt::format("unsupported protocol scheme in \"{}\"", url));
  }
  return fail(fmt::format("parse \"{}\": {}", url, errorText(why)));
}

std::optional<std::string> urlOrigin(const std::string& url) {
  const auto cracked = crack(url);
  if (!cracked) return std::nullopt;
  return narrow(originOf(*cracked));
}

bool isSecureOrLoopback(const std::string& url) {
  const auto cracked = crack(url);
  // An address that cannot be parsed counts as not secure, so callers get a refusal instead of an
  // error.
  if (!cracked || cracked->host.empty()) return false;
  if (cracked->secure) return true;
  return isLoopbackHost(cracked->host);
}

}  // namespace tollivan::school
