#include "school/http_client.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

#include "school/http_exchange.h"

namespace tollivan::school {
namespace {

void initCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct HeaderListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using ParsedUrl = std::unique_ptr<CURLU, UrlDeleter>;

ParsedUrl parseUrl(const std::string& url) {
  ParsedUrl parsed(curl_url());
  if (parsed && curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
    parsed.reset();
  }
  return parsed;
}

// Lower-cased: schemes and host names are the same in any case.
std::optional<std::string> urlPart(const ParsedUrl& url, CURLUPart which, unsigned flags = 0) {
  char* text = nullptr;
  if (curl_url_get(url.get(), which, &text, flags) != CURLUE_OK) return std::nullopt;
  std::string copy(text);
  curl_free(text);
  for (char& c : copy) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return copy;
}

bool isLoopbackHost(std::string_view host) {
  if (host == "localhost") return true;
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    in6_addr v6{};
    const std::string inner(host.substr(1, host.size() - 2));
    return ::inet_pton(AF_INET6, inner.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
  }
  // curl has already turned the other ways of writing an IPv4 address into dotted quads.
  in_addr v4{};
  return ::inet_pton(AF_INET, std::string(host).c_str(), &v4) == 1 &&
         (ntohl(v4.s_addr) >> 24) == 127;
}

using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;

std::optional<HeaderList> headerList(const HttpRequest& request, bool withCredentials) {
  HeaderList list;
  auto add = [&list](const std::string& line) {
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (!grown) return false;
    list.release();
    list.reset(grown);
    return true;
  };
  for (const auto& [name, value] : request.headers) {
    if (!withCredentials &&
        (equalsIgnoringCase(name, "Authorization") || equalsIgnoringCase(name, "Cookie"))) {
      continue;
    }
    if (!add(name + ": " + value)) return std::nullopt;
  }
  // curl adds "Expect: 100-continue" to larger POSTs; a plain exchange is what the peer expects.
  if (!add("Expect:")) return std::nullopt;
  return list;
}

void setMethod(CURL* h, const std::string& method, const std::string& body) {
  if (method == "POST") {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  } else if (method == "GET" || method.empty()) {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
}

struct Transfer {
  CURL* curl = nullptr;
  const BodySink* sink = nullptr;
  bool stoppedBySink = false;
  // Redirects followed here rather than by curl: their own pages must not reach the sink.
  bool ownRedirects = false;
  bool sawLocation = false;  // in the headers of the response now arriving
};

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  constexpr std::string_view kLocation = "location:";
  if (line.starts_with("HTTP/")) {
    transfer->sawLocation = false;  // a new response, after a 100 Continue or a redirect
  } else if (line.size() >= kLocation.size() &&
             equalsIgnoringCase(line.substr(0, kLocation.size()), kLocation)) {
    transfer->sawLocation = true;
  }
  return line.size();
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t n = size * count;
  long status = 0;
  curl_easy_getinfo(transfer->curl, CURLINFO_RESPONSE_CODE, &status);
  if (transfer->ownRedirects && transfer->sawLocation && status >= 300 && status < 400) return n;
  if (transfer->sink && !(*transfer->sink)(status, std::string_view(data, n))) {
    transfer->stoppedBySink = true;
    return 0;  // anything short of n makes curl stop with CURLE_WRITE_ERROR
  }
  return n;
}

constexpr long kMaxRedirects = 10;

}  // namespace

Result<long> perform(const HttpRequest& request, const BodySink* sink) {
  initCurlOnce();
  const std::string failurePrefix = methodWord(request.method) + " \"" + request.url + "\"";
  if (Status allowed = checkDestination(request, request.url, false); !allowed) {
    return allowed.error();
  }
  // Where addresses are restricted, redirects are followed here, each looked at first.
  const bool followHere = request.secureOnly || request.carriesSecrets;
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return fail(failurePrefix + ": cannot create an HTTP client");
  CURL* h = curl.get();

  char errorText[CURL_ERROR_SIZE] = {};
  Transfer transfer{h, sink};
  transfer.ownRedirects = followHere;

  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
  // Only web addresses: a file:// or other scheme, also through a redirect, is refused.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // curl would check a redirect's scheme only, not where plain http goes, and would send a
  // 307's or 308's body on to wherever it points.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, followHere ? 0L : 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
  // Signals must not be used for time-outs: requests run on many threads at once.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!request.caFile.empty()) {
    curl_easy_setopt(h, CURLOPT_CAINFO, request.caFile.c_str());
    // The build-time certificate directory would otherwise still be trusted as well.
    curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
  }
  curl_easy_setopt(h, CURLOPT_USERAGENT, nullptr);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  if (followHere) {
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
  }

  const auto deadline = std::chrono::steady_clock::now() + request.timeout;
  const std::optional<std::string> firstOrigin = urlOrigin(request.url);
  std::string url = request.url;
  std::string method = request.method;
  for (long redirects = 0;; ++redirects) {
    auto headers = headerList(request, firstOrigin && urlOrigin(url) == firstOrigin);
    if (!headers) return fail(failurePrefix + ": out of memory");
    // The time-out covers every hop together; curl reads 0 as no time-out at all.
    auto left = request.timeout;
    if (redirects > 0 && request.timeout.count() > 0) {
      left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        return fail(
            fmt::format("{}: timed out after {} ms", failurePrefix, request.timeout.count()));
      }
    }
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers->get());
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
    setMethod(h, method, request.body);
    transfer.sawLocation = false;

    const CURLcode code = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (code != CURLE_OK) {
      std::string what = errorText[0] ? errorText : curl_easy_strerror(code);
      if (transfer.stoppedBySink) what = "the body's receiver stopped the transfer";
      return fail(failurePrefix + ": " + what);
    }
    char* next = nullptr;
    curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &next);
    if (!followHere || next == nullptr || status < 300 || status >= 400) return status;
    if (redirects == kMaxRedirects) {
      return fail(fmt::format("{}: Maximum ({}) redirects followed", failurePrefix, kMaxRedirects));
    }
    url = next;
    if (Status allowed = checkDestination(request, url, true); !allowed) return allowed.error();
    // What curl does for GET and POST: a 301, 302 or 303 answer to a POST is fetched with GET.
    if (method == "POST" && (status == 301 || status == 302 || status == 303)) method = "GET";
  }
}

Status checkURL(const std::string& url) {
  initCurlOnce();
  CURLU* parsed = curl_url();
  if (parsed == nullptr) return fail("out of memory");
  const CURLUcode code = curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0);
  char* scheme = nullptr;
  const bool web = code == CURLUE_OK &&
                   curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
                   (std::string_view(scheme) == "http" || std::string_view(scheme) == "https");
  curl_free(scheme);
  curl_url_cleanup(parsed);
  if (code != CURLUE_OK) return fail(fmt::format("parse \"{}\": {}", url, curl_url_strerror(code)));
  if (!web) return fail(fmt::format("unsupported protocol scheme in \"{}\"", url));
  return ok();
}

// Scheme, host and port as curl writes them, so that two spellings of one origin compare equal.
std::optional<std::string> urlOrigin(const std::string& url) {
  initCurlOnce();
  const ParsedUrl parsed = parseUrl(url);
  if (!parsed) return std::nullopt;
  auto scheme = urlPart(parsed, CURLUPART_SCHEME);
  auto host = urlPart(parsed, CURLUPART_HOST);
  auto port = urlPart(parsed, CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || !port) return std::nullopt;
  return *scheme + "://" + *host + ":" + *port;
}

bool isSecureOrLoopback(const std::string& url) {
  initCurlOnce();
  const ParsedUrl parsed = parseUrl(url);
  if (!parsed) return false;
  const auto scheme = urlPart(parsed, CURLUPART_SCHEME);
  const auto host = urlPart(parsed, CURLUPART_HOST);
  if (!scheme || !host || host->empty()) return false;
  if (*scheme == "https") return true;
  return *scheme == "http" && isLoopbackHost(*host);
}

}  // namespace tollivan::school
