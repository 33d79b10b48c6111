#include "update/publish.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>

#include "platform/file_io.h"
#include "update/package_fields.h"
#include "update/signature.h"
#include "update/transfer.h"

namespace tollivan::update {

Result<std::string> manifestEntry(const std::string& privateKeyFile,
                                  const std::string& packagePath) {
  auto fd = platform::openForReading(packagePath);
  if (!fd) return fd.error();
  auto fields = readPackageFields(*fd);
  platform::closeFile(*fd);
  if (!fields) return Error::wrap(packagePath, fields.error());
  auto sha256 = computeSHA256(packagePath);
  if (!sha256) return sha256.error();
  auto signature =
      signText(privateKeyFile, signedUpdateText(fields->name, fields->version, *sha256));
  if (!signature) return signature.error();
  const nlohmann::ordered_json entry = {
      {"name", fields->name},
      {"version", "v" + fields->version},
      {"sha256", *sha256},
      {"signature", *signature},
  };
  try {
    return entry.dump(2);
  } catch (const nlohmann::json::exception&) {
    // A field that is not UTF-8 would be shown altered, and no longer match what was signed.
    return fail(fmt::format("{}: its Package or Version field is not UTF-8", packagePath));
  }
}

}  // namespace tollivan::update
