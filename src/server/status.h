#pragma once

#include <string>

#include "bridge/json.h"

namespace tollivan {

// What the page draws the server's state from.
struct ServerStatus {
  bool IsRunning = false;
  std::string Uptime;
  std::string AiTier = "free";
};

// Whether each prerequisite of the backend is there.
struct DependencyStatus {
  bool Postgres = false;
  bool Redis = false;
  bool Minio = false;
  bool Go = false;
};

inline void to_json(Json& j, const ServerStatus& s) {
  j = Json{{"isRunning", s.IsRunning}, {"uptime", s.Uptime}, {"aiTier", s.AiTier}};
}

inline void to_json(Json& j, const DependencyStatus& d) {
  j = Json{{"postgres", d.Postgres}, {"redis", d.Redis}, {"minio", d.Minio}, {"go", d.Go}};
}

}  // namespace tollivan
