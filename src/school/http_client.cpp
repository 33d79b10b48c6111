#include "school/http_client.h"

#include <curl/curl.h>

#include <fmt/format.h>

#include <memory>
#include <mutex>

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

// "Post", "Get": how the failing request is named at the front of the error.
std::string methodWord(const std::string& method) {
  if (method.empty()) return "Get";
  std::string word = method;
  for (std::size_t i = 1; i < word.size(); ++i) {
    if (word[i] >= 'A' && word[i] <= 'Z') word[i] = static_cast<char>(word[i] - 'A' + 'a');
  }
  return word;
}

struct Transfer {
  const BodySink* sink = nullptr;
  bool stoppedBySink = false;
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (transfer->sink && !(*transfer->sink)(std::string_view(data, n))) {
    transfer->stoppedBySink = true;
    return 0;  // anything short of n makes curl stop with CURLE_WRITE_ERROR
  }
  return n;
}

Result<long> perform(const HttpRequest& request, const BodySink* sink) {
  initCurlOnce();
  const std::string failurePrefix = methodWord(request.method) + " \"" + request.url + "\"";
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return fail(failurePrefix + ": cannot create an HTTP client");
  CURL* h = curl.get();

  char errorText[CURL_ERROR_SIZE] = {};
  Transfer transfer{sink};
  std::unique_ptr<curl_slist, HeaderListDeleter> headers;
  for (const auto& [name, value] : request.headers) {
    curl_slist* grown = curl_slist_append(headers.get(), (name + ": " + value).c_str());
    if (!grown) return fail(failurePrefix + ": out of memory");
    headers.release();
    headers.reset(grown);
  }
  // curl adds "Expect: 100-continue" to larger POSTs; a plain exchange is what the peer expects.
  {
    curl_slist* grown = curl_slist_append(headers.get(), "Expect:");
    if (!grown) return fail(failurePrefix + ": out of memory");
    headers.release();
    headers.reset(grown);
  }

  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  // Only web addresses: a file:// or other scheme, also through a redirect, is refused.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  // Signals must not be used for time-outs: requests run on many threads at once.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_USERAGENT, nullptr);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  if (request.method == "POST") {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  } else if (request.method != "GET" && !request.method.empty()) {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }

  const CURLcode code = curl_easy_perform(h);
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  if (code != CURLE_OK) {
    std::string what = errorText[0] ? errorText : curl_easy_strerror(code);
    if (transfer.stoppedBySink) what = "the body's receiver stopped the transfer";
    return fail(failurePrefix + ": " + what);
  }
  return status;
}

}  // namespace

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

Result<HttpResponse> send(const HttpRequest& request) {
  HttpResponse response;
  const BodySink keep = [&response](std::string_view piece) {
    response.body.append(piece);
    return true;
  };
  auto status = perform(request, &keep);
  if (!status) return status.error();
  response.status = *status;
  return response;
}

Result<long> send(const HttpRequest& request, const BodySink& sink) {
  return perform(request, &sink);
}

Result<long> sendDiscardingBody(const HttpRequest& request) {
  // The body is dropped as it arrives; the exchange still ends cleanly.
  return perform(request, nullptr);
}

}  // namespace tollivan::school
