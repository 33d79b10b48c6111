#pragma once

namespace tollivan {

// What the program relies on in the backend tree and its server.
inline constexpr const char* kServerProgram = "api-server";
inline constexpr const char* kServerPackage = "./cmd/api-server/";
inline constexpr int kServerPort = 5200;
inline constexpr const char* kAiTierPath = "/api/internal/ai-tier";
inline constexpr const char* kVersionVariable = "TOLLIVAN_VERSION";

}  // namespace tollivan
