#pragma once

#include <string>

#include "common/error.h"

namespace tollivan::update {

// What a publisher puts in the update manifest for one package, as pretty JSON: "name" (its
// Package field), "version" ("v" and its Version field, the way the program writes its
// versions), "sha256" (lower-case hex) and "signature" (base64 Ed25519, made with the PEM
// private key in `privateKeyFile`, over signedUpdateText of the name, the Version field
// exactly as the package gives it, and the digest).
Result<std::string> manifestEntry(const std::string& privateKeyFile,
                                  const std::string& packagePath);

}  // namespace tollivan::update
