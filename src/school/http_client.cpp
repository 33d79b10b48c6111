/*
 * Holds the rules on where a request may go and the three ways of sending one, all built on
 * perform, which does the transfer. perform consults checkDestination before the first hop and,
 * for restricted requests, again before each redirect. The send variants differ only in what
 * receives the body: a capped buffer, the caller's sink, or nothing.
 */
#include "school/http_client.h"

#include <fmt/format.h>

#include "school/http_exchange.h"

namespace tollivan::school {

// Gives the word that starts an error text: "POST" becomes "Post", and an empty method counts as
// GET.
std::string methodWord(const std::string& method) {
  if (method.empty()) return "Get";
  std::string word = method;
  for (std::size_t i = 1; i < word.size(); ++i) {
    if (word[i] >= 'A' && word[i] <= 'Z') word[i] = static_cast<char>(word[i] - 'A' + 'a');
  }
  return word;
}

std::string refusal(const std::string& url) {
  return "https가 아닌 주소는 허용되지 않습니다: " + url;
}

bool maySendSecretsTo(const std::string& url, const std::string& developmentBase) {
  if (isSecureOrLoopback(url)) return true;
  // An empty base is ruled out first because every string starts with "".
  if (developmentBase.empty() || !url.starts_with(developmentBase)) return false;
  // The base itself, or a path below it: "http://dev:8080" does not cover "http://dev:80800".
  const std::string_view rest = std::string_view(url).substr(developmentBase.size());
  return rest.empty() || developmentBase.ends_with('/') || rest.front() == '/' ||
         rest.front() == '?' || rest.front() == '#';
}

Status checkDestination(const HttpRequest& request, const std::string& url, bool redirected) {
  // With both flags set, both rules must pass; the second can only narrow the first.
  bool allowed = !request.secureOnly || isSecureOrLoopback(url);
  if (allowed && request.carriesSecrets) {
    if (redirected) {
      const std::optional<std::string> to = urlOrigin(url);
      allowed = to && (to->starts_with("https://") || to == urlOrigin(request.url));
    } else {
      allowed = maySendSecretsTo(url, request.developmentBase);
    }
  }
  if (!allowed) return fail(refusal(url));
  return ok();
}

Error insecureAddressRefusal(const std::string& url) {
  return fail(refusal(url));
}

Result<HttpResponse> send(const HttpRequest& request) {
  HttpResponse response;
  bool tooLarge = false;
  const BodySink keep = [&response, &tooLarge](long, std::string_view piece) {
    // The kept body never exceeds the limit, so the subtraction cannot wrap. With 1048000 bytes
    // kept, a piece of 576 still fits and one of 577 stops the transfer.
    if (piece.size() > kMaxKeptBody - response.body.size()) {
      tooLarge = true;
      return false;
    }
    response.body.append(piece);
    return true;
  };
  auto status = perform(request, &keep);
  // Must come before the status check: stopping the sink also makes perform fail, with a text that
  // does not mention the size.
  if (tooLarge) {
    return fail(fmt::format("{} \"{}\": the answer is larger than {} bytes",
                            methodWord(request.method), request.url, kMaxKeptBody));
  }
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
