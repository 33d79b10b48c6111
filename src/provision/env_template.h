#pragma once

#include <array>
#include <string>
#include <string_view>

#include "common/error.h"

namespace tollivan {

// The text with every setting line of key replaced by exactly "key=value" (value taken
// literally). A setting line of key begins, at its first character, with key, optional
// blanks (space, tab, form feed, carriage return), "=", and runs up to its line feed, which
// stays; a carriage return before that line feed is part of the replaced text. Lines with
// anything before key, or whose key merely begins with key, are left alone.
std::string replaceEnvPlaceholder(std::string_view text, std::string_view key,
                                  std::string_view value);

// Whether text holds a line that begins with key, optional blanks and "=", whatever the value
// (an empty value or an unreplaced placeholder counts).
bool envHasKey(std::string_view text, std::string_view key);

// One per-machine secret of the backend's .env and the generator of its value.
struct EnvSecret {
  std::string_view key;
  Result<std::string> (*generate)();
};

// The six secrets, in the order they are generated, replaced and completed.
const std::array<EnvSecret, 6>& envSecrets();

}  // namespace tollivan
