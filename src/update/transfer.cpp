/*
 * Fetches the update manifest, the checksum and the installer over HTTP, and compares SHA-256
 * digests. Requests are built by getRequest, so the caller's TransferPolicy applies to each of
 * them. Installer bodies are streamed through receiveBody into a descriptor, either for a path the
 * caller names or for a PrivateDownload, which owns its temporary directory and file. The two
 * verify functions fetch the expected digest first and hash the local bytes afterwards.
 */
#include "update/transfer.h"

#include <fmt/format.h>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <utility>
#include <vector>

#include "crypto/sha256.h"
#include "platform/file_io.h"
#include "school/http_client.h"
#include "update/version.h"

namespace tollivan::update {
namespace {

using Json = nlohmann::json;

// Carries the policy's transport rules into the request; a request built elsewhere would have to
// copy secureOnly and caFile itself.
school::HttpRequest getRequest(const std::string& url, const std::string& userAgent,
                               std::chrono::milliseconds timeout, const TransferPolicy& policy) {
  school::HttpRequest request;
  request.method = "GET";
  request.url = url;
  request.headers = {{"User-Agent", userAgent}};
  request.timeout = timeout;
  request.secureOnly = policy.secureOnly;
  request.caFile = policy.caFile;
  return request;
}

void readText(const Json& j, const char* name, std::string& into) {
  auto it = j.find(name);
  // An absent or null member leaves the target as it was, so it is no error. Any other type that
  // is not a string throws, and decodeManifest turns that into a failed result.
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
    // A bare null counts as a manifest with nothing filled in, while an array, number or string is
    // refused.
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
    readText(parsed, "signature", manifest.Signature);
  } catch (const Json::exception& e) {
    return fail(e.what());
  }
  return manifest;
}

namespace {

struct FdCloser {
  int fd = -1;
  ~FdCloser() { platform::closeFile(fd); }
};

}  // namespace

Result<UpdateManifest> fetchUpdateManifest(const std::string& url, const std::string& userAgent,
                                           std::chrono::milliseconds timeout,
                                           const TransferPolicy& policy) {
  // This request carries the caller's user agent; the checksum and installer requests use
  // programUserAgent().
  auto response = school::send(getRequest(url, userAgent, timeout, policy));
  if (!response) return response.error();
  if (response->status == 200) return decodeManifest(response->body);
  if (response->status == 503) return fail("HTTP 503: " + response->body);
  if (response->status == 404) return fail("HTTP 404: " + response->body);
  return fail(
      fmt::format("manifest download failed (HTTP {}): {}", response->status, response->body));
}

namespace {

// Streams a 200 answer's body into the descriptor `open` gives when the first piece comes
// (an error page gets none); any other status fails with it.
Status receiveBody(const std::string& url, std::chrono::milliseconds timeout,
                   const TransferPolicy& policy, const std::function<Result<int>()>& open,
                   std::uint64_t maxBytes = UINT64_MAX) {
  // The sink can only answer whether to go on, so its reason for stopping is kept here and read
  // after the transfer.
  std::optional<Error> writeError;
  int fd = -1;
  std::uint64_t received = 0;
  const school::BodySink sink = [&](long status, std::string_view piece) {
    // Going on lets the transfer finish, so that the status is reported below as the cause.
    if (status != 200) return true;  // an error page is not the installer
    received += piece.size();
    // The limit is tested before writing: with a limit of 10, pieces of 6 and 5 bytes stop at the
    // second, and only the first 6 are in the file.
    if (received > maxBytes) {
      writeError = fail(fmt::format("파일이 허용된 크기({} 바이트)보다 큽니다", maxBytes));
      return false;
    }
    if (fd < 0) {
      auto opened = open();
      if (!opened) {
        writeError = opened.error();
        return false;
      }
      fd = *opened;
    }
    if (Status written = platform::writeAll(fd, piece); !written) {
      writeError = written.error();
      return false;
    }
    return true;
  };
  auto status = school::send(getRequest(url, programUserAgent(), timeout, policy), sink);
  // Checked ahead of the transfer's own result, because stopping the sink may make the transfer
  // fail as well, and the local reason says more.
  if (writeError) return *writeError;
  if (!status) return status.error();
  if (*status != 200) return fail(fmt::format("다운로드 서버 에러 (HTTP {})", *status));
  return ok();
}

}  // namespace

Status downloadFile(const std::string& url, const std::string& path,
                    std::chrono::milliseconds timeout, const TransferPolicy& policy) {
  FdCloser file;
  auto open = [&]() -> Result<int> {
    // Opens at most once: later calls return the same descriptor, which `file` closes on every way
    // out. Since the first call comes with the first piece of a 200 answer, an error page never
    // touches `path`.
    if (file.fd < 0) {
      auto opened = platform::openForWriting(path);
      if (!opened) return opened.error();
      file.fd = *opened;
    }
    return file.fd;
  };
  if (Status received = receiveBody(url, timeout, policy, open); !received) return received;
  // An empty installer is still a file.
  if (auto opened = open(); !opened) return opened.error();
  return ok();
}

std::optional<std::string> firstField(std::string_view text) {
  static constexpr std::string_view kSpace = " \t\n\r\v\f";
  const std::size_t begin = text.find_first_not_of(kSpace);
  if (begin == std::string_view::npos) return std::nullopt;
  const std::size_t end = text.find_first_of(kSpace, begin);
  // Without a blank after the field, the length npos takes everything to the end of the text.
  // "ABCDEF  name.deb" gives "ABCDEF".
  return std::string(text.substr(begin, end == std::string_view::npos ? end : end - begin));
}

Result<std::string> fetchExpectedChecksum(const std::string& url, std::chrono::milliseconds timeout,
                                          const TransferPolicy& policy) {
  auto response = school::send(getRequest(url, programUserAgent(), timeout, policy));
  if (!response) return response.error();
  if (response->status != 200)
    return fail(fmt::format("checksum 다운로드 실패 (HTTP {})", response->status));
  auto field = firstField(response->body);
  if (!field) return fail("checksum 파일 형식이 올바르지 않습니다");
  return *field;
}

namespace {

// Reads at offsets from 0: the descriptor's own offset is neither used nor moved.
Result<std::string> hashDescriptor(int fd, std::string_view name) {
  platform::adviseSequentialRead(fd);
  crypto::Sha256 hash;
  std::vector<char> buffer(1 << 20);
  // A read may return fewer bytes than the buffer holds, so the offset advances by what came back,
  // and only a read of zero bytes ends the loop.
  for (std::uint64_t offset = 0;;) {
    auto n = platform::readAt(fd, buffer.data(), buffer.size(), offset);
    if (!n) return fail(fmt::format("read {}: {}", name, n.error().text()));
    if (*n == 0) break;
    hash.update(std::string_view(buffer.data(), *n));
    offset += *n;
  }
  return crypto::hexDigest(hash.finish());
}

Status compareDigests(const std::string& expected, const std::string& actual) {
  // Upper and lower case hex count as equal. Sizes are compared first because std::equal reads as
  // many characters of `actual` as `expected` has, and the casts are needed because tolower is
  // undefined for negative values.
  const bool same =
      expected.size() == actual.size() &&
      std::equal(expected.begin(), expected.end(), actual.begin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) ==
               std::tolower(static_cast<unsigned char>(b));
      });
  if (!same) return fail(fmt::format("checksum mismatch: expected {} got {}", expected, actual));
  return ok();
}

// A name inside the private directory, never a way out of it.
bool isPlainName(const std::string& name) {
  // A NUL is refused as well, since a C interface would end the name there and use a shorter one.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

}  // namespace

Result<std::string> computeSHA256(const std::string& path) {
  auto opened = platform::openForReading(path);
  if (!opened) return opened.error();
  FdCloser file{*opened};
  return hashDescriptor(file.fd, path);
}

Result<std::string> computeSHA256(int fd) {
  // The descriptor stays open and remains the caller's; only its number is available to name it in
  // an error.
  return hashDescriptor(fd, fmt::format("descriptor {}", fd));
}

Status verifyDownloadedFile(const std::string& path, const std::string& checksumURL,
                            const TransferPolicy& policy) {
  auto expected = fetchExpectedChecksum(checksumURL, std::chrono::seconds(30), policy);
  if (!expected) return expected.error();
  auto actual = computeSHA256(path);
  if (!actual) return actual.error();
  return compareDigests(*expected, *actual);
}

Result<PrivateDownload> PrivateDownload::fetch(const std::string& url, const std::string& parentDir,
                                               const std::string& fileName,
                                               std::chrono::milliseconds timeout,
                                               const TransferPolicy& policy,
                                               std::uint64_t maxBytes) {
  if (!isPlainName(fileName)) return fail(fmt::format("not a plain file name: \"{}\"", fileName));
  auto made = platform::makeTemporaryDirectory(parentDir + "/tollivan-update-XXXXXX");
  if (!made) return made.error();
  std::string directory = std::move(*made);
  std::string path = directory + "/" + fileName;
  // The directory is new and only ours; creating exclusively still refuses anything that
  // got there first instead of writing through it.
  auto created = platform::createExclusively(path, 0600);
  if (!created) {
    // No PrivateDownload exists yet to clean up, so the new directory is removed by hand.
    platform::removeEmptyDirectory(directory);
    return created.error();
  }
  const int fd = *created;
  // From here on the object owns the directory, file and descriptor. A failed transfer returns
  // early, and its destructor removes them all.
  PrivateDownload download(std::move(directory), std::move(path), fd);

  if (Status received = receiveBody(
          url, timeout, policy, [fd]() -> Result<int> { return fd; }, maxBytes);
      !received)
    return received.error();
  return download;
}

PrivateDownload::PrivateDownload(PrivateDownload&& other) noexcept
    : directory_(std::move(other.directory_)),
      path_(std::move(other.path_)),
      fd_(std::exchange(other.fd_, -1)) {
  // A moved-from string may still hold text, and a path left in `other` would make its destructor
  // delete the file that now belongs to this object.
  other.directory_.clear();
  other.path_.clear();
}

PrivateDownload& PrivateDownload::operator=(PrivateDownload&& other) noexcept {
  if (this != &other) {
    // What this object held is deleted before it takes over the other's files; without the self
    // check, assigning an object to itself would delete its own download.
    remove();
    directory_ = std::exchange(other.directory_, {});
    path_ = std::exchange(other.path_, {});
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

PrivateDownload::~PrivateDownload() {
  remove();
}

// Resets each member after use, so a second call finds nothing to delete. The file goes before the
// directory, because the directory is removed only when empty.
void PrivateDownload::remove() noexcept {
  platform::closeFile(fd_);
  fd_ = -1;
  if (!path_.empty()) platform::removeFile(path_);
  if (!directory_.empty()) platform::removeEmptyDirectory(directory_);
  path_.clear();
  directory_.clear();
}

Result<std::string> PrivateDownload::sha256() const {
  // Hashes through the descriptor that received the data instead of opening the path again, so the
  // digest belongs to the very file that was written. Reading from offset 0 matters, since writing
  // left the descriptor's own position at the end.
  return hashDescriptor(fd_, path_);
}

Status verifyChecksum(const PrivateDownload& download, const std::string& checksumURL,
                      const TransferPolicy& policy) {
  auto expected = fetchExpectedChecksum(checksumURL, std::chrono::seconds(30), policy);
  if (!expected) return expected.error();
  auto actual = download.sha256();
  if (!actual) return actual.error();
  return compareDigests(*expected, *actual);
}

}  // namespace tollivan::update
