#pragma once

#include <cerrno>
#include <cstring>
#include <expected>
#include <string>
#include <utility>

namespace tollivan::install_update {

inline constexpr int kExitFailed = 1;
inline constexpr int kExitRefused = 2;
inline constexpr int kExitRolledBack = 3;
inline constexpr int kExitNothingKept = 4;

// Why a run ends early: the exit code and the line for the error stream.
struct Stop {
  int code;
  std::string message;
};
template <class T>
using Step = std::expected<T, Stop>;

inline std::unexpected<Stop> refuse(std::string reason) {
  return std::unexpected(Stop{kExitRefused, "refused: " + std::move(reason)});
}
inline std::unexpected<Stop> failure(std::string what) {
  return std::unexpected(Stop{kExitFailed, std::move(what)});
}
inline std::string systemText(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

}  // namespace tollivan::install_update
