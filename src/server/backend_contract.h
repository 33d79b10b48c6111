#pragma once

#include <filesystem>
#include <string>

#include "platform/program_places.h"

namespace tollivan {

// What the program relies on in the backend tree and its server.
inline constexpr const char* kServerProgram = "api-server";
inline constexpr const char* kServerPackage = "./cmd/api-server/";
inline constexpr int kServerPort = 5200;
inline constexpr const char* kAiTierPath = "/api/internal/ai-tier";
inline constexpr const char* kVersionVariable = "TOLLIVAN_VERSION";

// The built server's program file in the tree: api-server, api-server.exe on Windows.
inline std::string serverProgramPath(const std::string& backendDir) {
  return (std::filesystem::path(backendDir) / platform::programFileName(kServerProgram)).string();
}

}  // namespace tollivan
