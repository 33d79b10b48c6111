// The update manifest as the central service (or anything posing as it) sends it: any body
// decodes to a record or to an error with a text, and a record decoded from a body reads
// the same once written out again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "bridge/json.h"
#include "fuzz_support.h"
#include "update/transfer.h"

using tollivan::Json;
using tollivan::fuzz::check;
using tollivan::update::decodeManifest;
using tollivan::update::UpdateManifest;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  const auto manifest = decodeManifest(body);
  if (!manifest) {
    check(!manifest.error().text().empty(), "a refusal says why");
    return 0;
  }
  const UpdateManifest& m = *manifest;
  const Json written{{"app", m.App},
                     {"version", m.Version},
                     {"published_at", m.PublishedAt},
                     {"installer_url", m.InstallerURL},
                     {"checksum_url", m.ChecksumURL},
                     {"notes", m.Notes}};
  // Texts that are not UTF-8 cannot be written as JSON; the round trip needs them valid.
  std::string again;
  try {
    again = written.dump();
  } catch (const Json::exception&) {
    return 0;
  }
  const auto reread = decodeManifest(again);
  check(reread.has_value(), "a written manifest decodes");
  check(reread->App == m.App && reread->Version == m.Version &&
            reread->PublishedAt == m.PublishedAt && reread->InstallerURL == m.InstallerURL &&
            reread->ChecksumURL == m.ChecksumURL && reread->Notes == m.Notes,
        "a written manifest reads back the same");
  return 0;
}
