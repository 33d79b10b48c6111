#pragma once

#include <string>
#include <vector>

#include "common/error.h"
#include "db/connection.h"
#include "school/central_addresses.h"

namespace tollivan::school {

// The school that the central service names for an account.
struct SchoolInfo {
  std::string code;  // never empty once accepted
  std::string name;  // may be empty
};

// A central address a login tries. The login carries the school's password, so plain http
// goes only to this machine, or to a development address someone configured explicitly.
struct LoginBase {
  std::string url;
  bool development = false;
};

// Checks the account with the central service, trying `bases` in order with
// "/api/sync/school/login": the first 200 decides; 400 or 401 ends the attempt at once.
// When any base is plain http that may not carry the password, nothing is sent at all and
// the login fails with "https가 아닌 주소는 허용되지 않습니다: <url>". `caFile` is a
// certificate authority trusted instead of the system's store; only tests give one.
Result<SchoolInfo> loginToCentral(const std::vector<LoginBase>& bases, const std::string& loginId,
                                  const std::string& password, const std::string& caFile = "");

// The decoders of the central service's answers, exposed for the fuzz targets.
// The `error` text of a refusal body; empty when the body is not an object holding one.
std::string refusalReason(const std::string& body);
// The school named by a 200 answer, or why the answer is not one.
Result<SchoolInfo> parseLoginResponse(const std::string& body);

// The bases in the order a login tries them: hosted, public, then the development one when
// one is configured.
std::vector<LoginBase> loginBases(const StoredAddresses& stored = {});

// Makes the local database hold exactly `school` (created or renamed, keeping its id) and
// attaches every user to it, in one transaction: on any failure nothing changes.
// `timestamp` fills created_at and updated_at.
Status bindSchool(db::Connection& conn, const SchoolInfo& school, const std::string& timestamp);

}  // namespace tollivan::school
