#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"

namespace tollivan::update {

// What the central service publishes about the newest installer. Only version and the two
// addresses are used.
struct UpdateManifest {
  std::string App;
  std::string Version;
  std::string PublishedAt;
  std::string InstallerURL;
  std::string ChecksumURL;
  std::string Notes;
};

// Reads the manifest: 200 gives the record decoded from the body's first JSON value; any
// other status fails with "HTTP 503: <body>", "HTTP 404: <body>" or
// "manifest download failed (HTTP <status>): <body>".
Result<UpdateManifest> fetchUpdateManifest(
    const std::string& url, const std::string& userAgent,
    std::chrono::milliseconds timeout = std::chrono::seconds(15));

// The manifest in a 200 answer's body; exposed for the fuzz targets.
Result<UpdateManifest> decodeManifest(const std::string& body);

// Streams the installer into `path` (replacing a file of that name) without holding it in
// memory. A non-200 answer creates no file; a transfer cut off leaves what was written.
Status downloadFile(const std::string& url, const std::string& path,
                    std::chrono::milliseconds timeout = std::chrono::seconds(300));

// The first white-space separated field of the checksum file.
Result<std::string> fetchExpectedChecksum(
    const std::string& url, std::chrono::milliseconds timeout = std::chrono::seconds(30));

// The first field of a checksum file's text, or nullopt when it has none.
std::optional<std::string> firstField(std::string_view text);

// The file's SHA-256 as 64 lower-case hexadecimal characters, read as a stream.
Result<std::string> computeSHA256(const std::string& path);

// Reads the published digest, then hashes the file and compares, ignoring letter case.
Status verifyDownloadedFile(const std::string& path, const std::string& checksumURL);

}  // namespace tollivan::update
