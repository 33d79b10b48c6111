#include "update/transfer.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <fmt/format.h>
#include <cerrno>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

#include "school/http_client.h"
#include "update/version.h"

namespace tollivan::update {
namespace {

using Json = nlohmann::json;

school::HttpRequest getRequest(const std::string& url, const std::string& userAgent,
                               std::chrono::milliseconds timeout) {
  school::HttpRequest request;
  request.method = "GET";
  request.url = url;
  request.headers = {{"User-Agent", userAgent}};
  request.timeout = timeout;
  return request;
}

void readText(const Json& j, const char* name, std::string& into) {
  auto it = j.find(name);
  if (it == j.end() || it->is_null()) return;
  if (!it->is_string()) {
    throw Json::type_error::create(
        302, fmt::format("manifest member \"{}\" is {}, not a text", name, it->type_name()), &*it);
  }
  into = it->get<std::string>();
}

}  // namespace

Result<UpdateManifest> decodeManifest(const std::string& body) {
  UpdateManifest manifest;
  try {
    // Only the first JSON value counts; anything after it is not read.
    std::istringstream in(body);
    Json parsed;
    in >> parsed;
    if (parsed.is_null()) return manifest;
    if (!parsed.is_object()) {
      return fail(fmt::format("the manifest is {}, not an object", parsed.type_name()));
    }
    readText(parsed, "app", manifest.App);
    readText(parsed, "version", manifest.Version);
    readText(parsed, "published_at", manifest.PublishedAt);
    readText(parsed, "installer_url", manifest.InstallerURL);
    readText(parsed, "checksum_url", manifest.ChecksumURL);
    readText(parsed, "notes", manifest.Notes);
  } catch (const Json::exception& e) {
    return fail(e.what());
  }
  return manifest;
}

namespace {

struct FdCloser {
  int fd = -1;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

Status writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(fmt::format("write: {}", std::strerror(errno)));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return ok();
}

}  // namespace

Result<UpdateManifest> fetchUpdateManifest(const std::string& url, const std::string& userAgent,
                                           std::chrono::milliseconds timeout) {
  auto response = school::send(getRequest(url, userAgent, timeout));
  if (!response) return response.error();
  if (response->status == 200) return decodeManifest(response->body);
  if (response->status == 503) return fail("HTTP 503: " + response->body);
  if (response->status == 404) return fail("HTTP 404: " + response->body);
  return fail(
      fmt::format("manifest download failed (HTTP {}): {}", response->status, response->body));
}

Status downloadFile(const std::string& url, const std::string& path,
                    std::chrono::milliseconds timeout) {
  FdCloser file;
  std::optional<Error> writeError;
  const school::BodySink sink = [&](long status, std::string_view piece) {
    if (status != 200) return true;  // an error page is not the installer
    if (file.fd < 0) {
      file.fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (file.fd < 0) {
        writeError = fail(fmt::format("open {}: {}", path, std::strerror(errno)));
        return false;
      }
    }
    if (Status written = writeAll(file.fd, piece); !written) {
      writeError = written.error();
      return false;
    }
    return true;
  };
  auto status = school::send(getRequest(url, std::string(kUserAgent), timeout), sink);
  if (writeError) return *writeError;
  if (!status) return status.error();
  if (*status != 200) return fail(fmt::format("다운로드 서버 에러 (HTTP {})", *status));
  if (file.fd < 0) {  // an empty installer is still a file
    file.fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (file.fd < 0) return fail(fmt::format("open {}: {}", path, std::strerror(errno)));
  }
  return ok();
}

std::optional<std::string> firstField(std::string_view text) {
  static constexpr std::string_view kSpace = " \t\n\r\v\f";
  const std::size_t begin = text.find_first_not_of(kSpace);
  if (begin == std::string_view::npos) return std::nullopt;
  const std::size_t end = text.find_first_of(kSpace, begin);
  return std::string(text.substr(begin, end == std::string_view::npos ? end : end - begin));
}

Result<std::string> fetchExpectedChecksum(const std::string& url,
                                          std::chrono::milliseconds timeout) {
  auto response = school::send(getRequest(url, std::string(kUserAgent), timeout));
  if (!response) return response.error();
  if (response->status != 200)
    return fail(fmt::format("checksum 다운로드 실패 (HTTP {})", response->status));
  auto field = firstField(response->body);
  if (!field) return fail("checksum 파일 형식이 올바르지 않습니다");
  return *field;
}

Result<std::string> computeSHA256(const std::string& path) {
  FdCloser file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) return fail(fmt::format("open {}: {}", path, std::strerror(errno)));
  ::posix_fadvise(file.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
    return fail("sha256: cannot start");
  std::vector<unsigned char> buffer(1 << 20);
  for (;;) {
    const ssize_t n = ::read(file.fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(fmt::format("read {}: {}", path, std::strerror(errno)));
    }
    if (n == 0) break;
    EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<std::size_t>(n));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1) return fail("sha256: cannot finish");
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) hex += fmt::format("{:02x}", digest[i]);
  return hex;
}

Status verifyDownloadedFile(const std::string& path, const std::string& checksumURL) {
  auto expected = fetchExpectedChecksum(checksumURL);
  if (!expected) return expected.error();
  auto actual = computeSHA256(path);
  if (!actual) return actual.error();
  const bool same =
      expected->size() == actual->size() &&
      std::equal(expected->begin(), expected->end(), actual->begin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) ==
               std::tolower(static_cast<unsigned char>(b));
      });
  if (!same) return fail(fmt::format("checksum mismatch: expected {} got {}", *expected, *actual));
  return ok();
}

}  // namespace tollivan::update
