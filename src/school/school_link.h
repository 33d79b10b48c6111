#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/error.h"
#include "school/school_login.h"

namespace tollivan::school {

// Binds this installation to a school of the central service.
class SchoolLink {
 public:
  // `backendDir` finds the backend tree (and so the local database) at each call;
  // `bases` gives the central addresses a login tries, in order. `caFile` is a certificate
  // authority trusted instead of the system's store; only tests give one.
  SchoolLink(std::function<std::string()> backendDir, std::function<std::vector<LoginBase>()> bases,
             std::string caFile = "");

  // Checks the school account with the central service and binds the local database to the
  // school it names: "학교 연동 성공: <name> (<code>)".
  Result<std::string> SchoolLoginAndConnect(const std::string& loginId,
                                            const std::string& password) const;

 private:
  std::function<std::string()> backendDir_;
  std::function<std::vector<LoginBase>()> bases_;
  std::string caFile_;
};

}  // namespace tollivan::school
