#pragma once

// The dashboard log as the tests read it: its lines without their "HH:MM:SS " stamps.

#include <algorithm>
#include <string>
#include <vector>

#include "server/dashboard_log.h"

namespace tollivan::testing_support {

inline std::vector<std::string> unstampedLines(const server::DashboardLog& log) {
  std::vector<std::string> out;
  for (const auto& line : log.lines()) out.push_back(line.substr(9));
  return out;
}

inline bool logHolds(const server::DashboardLog& log, const std::string& text) {
  const auto all = unstampedLines(log);
  return std::find(all.begin(), all.end(), text) != all.end();
}

}  // namespace tollivan::testing_support
