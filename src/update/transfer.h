#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/error.h"

namespace tollivan::update {

// How update files may be fetched. What is fetched ends up installed as root, so by default
// every address, redirects included, must be https, or plain http to this machine itself.
struct TransferPolicy {
  bool secureOnly = true;
  // A certificate authority file trusted instead of the system's store; only tests set it.
  std::string caFile;
};

// What the central service publishes about the newest installer.
struct UpdateManifest {
  std::string App;
  std::string Version;
  std::string PublishedAt;
  std::string InstallerURL;
  std::string ChecksumURL;
  std::string Notes;
  std::string Signature;
};

// Reads the manifest: 200 gives the record decoded from the body's first JSON value; any
// other status fails with "HTTP 503: <body>", "HTTP 404: <body>" or
// "manifest download failed (HTTP <status>): <body>".
Result<UpdateManifest> fetchUpdateManifest(
    const std::string& url, const std::string& userAgent,
    std::chrono::milliseconds timeout = std::chrono::seconds(15),
    const TransferPolicy& policy = {});

// The manifest in a 200 answer's body; exposed for the fuzz targets.
Result<UpdateManifest> decodeManifest(const std::string& body);

// Streams the installer into `path` (replacing a file of that name) without holding it in
// memory. A non-200 answer creates no file; a transfer cut off leaves what was written.
Status downloadFile(const std::string& url, const std::string& path,
                    std::chrono::milliseconds timeout = std::chrono::seconds(300),
                    const TransferPolicy& policy = {});

// The first white-space separated field of the checksum file.
Result<std::string> fetchExpectedChecksum(
    const std::string& url, std::chrono::milliseconds timeout = std::chrono::seconds(30),
    const TransferPolicy& policy = {});

// The first field of a checksum file's text, or nullopt when it has none.
std::optional<std::string> firstField(std::string_view text);

// The file's SHA-256 as 64 lower-case hexadecimal characters, read as a stream.
Result<std::string> computeSHA256(const std::string& path);

// The same for an open file, read from its start whatever its offset.
Result<std::string> computeSHA256(int fd);

// Reads the published digest, then hashes the file and compares, ignoring letter case.
Status verifyDownloadedFile(const std::string& path, const std::string& checksumURL,
                            const TransferPolicy& policy = {});

// An installer downloaded where no other user can reach it: a fresh directory (0700) of its
// own under the given parent, holding one file (0600) that is kept open. Checks and the
// install work on what this descriptor holds, so a file swapped in at the path afterwards
// is never the one verified. Both are removed when the object goes.
class PrivateDownload {
 public:
  // A non-200 answer fails with "다운로드 서버 에러 (HTTP <status>)", a body longer than
  // `maxBytes` is stopped there; on any failure nothing is left under `parentDir`.
  // `fileName` is a plain name, without a slash.
  static Result<PrivateDownload> fetch(const std::string& url, const std::string& parentDir,
                                       const std::string& fileName,
                                       std::chrono::milliseconds timeout,
                                       const TransferPolicy& policy = {},
                                       std::uint64_t maxBytes = UINT64_MAX);

  PrivateDownload(PrivateDownload&& other) noexcept;
  PrivateDownload& operator=(PrivateDownload&& other) noexcept;
  PrivateDownload(const PrivateDownload&) = delete;
  PrivateDownload& operator=(const PrivateDownload&) = delete;
  ~PrivateDownload();

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  const std::string& directory() const { return directory_; }
  // The SHA-256 of the bytes behind the descriptor, as computeSHA256 writes it.
  Result<std::string> sha256() const;

 private:
  PrivateDownload(std::string directory, std::string path, int fd)
      : directory_(std::move(directory)), path_(std::move(path)), fd_(fd) {}
  void remove() noexcept;

  std::string directory_;
  std::string path_;
  int fd_ = -1;
};

// verifyDownloadedFile for a private download: the digest of its open descriptor against the
// published one.
Status verifyChecksum(const PrivateDownload& download, const std::string& checksumURL,
                      const TransferPolicy& policy = {});

}  // namespace tollivan::update
