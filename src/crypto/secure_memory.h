#pragma once

#include <cstddef>
#include <string_view>

namespace tollivan::crypto {

// Overwrites the bytes with zeros in a way the compiler may not leave out: for secrets whose
// buffer is about to be freed.
void wipe(void* data, std::size_t size);

// Whether the two are equal, taking the same time wherever they differ (not whatever their
// lengths: texts of different lengths are unequal at once).
bool equalInConstantTime(std::string_view a, std::string_view b);

}  // namespace tollivan::crypto
