#pragma once

#include <cstdint>

#include "common/error.h"

namespace tollivan::update {

// What the program checks of a Windows installer (tollivan-setup-<version>.exe) before it runs
// it, beyond the manifest's signature and checksum: that it is a 64-bit Windows program (the
// "MZ" header, the "PE\0\0" signature, machine x86-64, an optional header of the PE32+ form)
// and that it carries an Authenticode certificate table ending exactly at the file's end, so
// that a file cut short or with bytes appended is refused before anything runs it. Windows
// itself checks the Authenticode signature when the installer starts; the program's own trust
// is the Ed25519 signature over the file's SHA-256.
//
// Reads the open file `fd` (its offset is left alone).
Status checkInstallerImage(int fd);

}  // namespace tollivan::update
