#pragma once

namespace tollivan::crypto {

// libgcrypt wants its version checked and its initialisation declared finished once before
// its first use; every libgcrypt call here comes after this.
void makeGcryptReady();

}  // namespace tollivan::crypto
