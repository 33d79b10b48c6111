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

// Checks the account with the central service, trying `bases` in order with
// "/api/sync/school/login": the first 200 decides; 400 or 401 ends the attempt at once.
Result<SchoolInfo> loginToCentral(const std::vector<std::string>& bases, const std::string& loginId,
                                  const std::string& password);

// The decoders of the central service's answers, exposed for the fuzz targets.
// The `error` text of a refusal body; empty when the body is not an object holding one.
std::string refusalReason(const std::string& body);
// The school named by a 200 answer, or why the answer is not one.
Result<SchoolInfo> parseLoginResponse(const std::string& body);

// The bases in the order a login tries them: hosted, public, then the development ones.
std::vector<std::string> loginBases(const StoredAddresses& stored = {});

// Makes the local database hold exactly `school` (created or renamed, keeping its id) and
// attaches every user to it, in one transaction: on any failure nothing changes.
// `timestamp` fills created_at and updated_at.
Status bindSchool(db::Connection& conn, const SchoolInfo& school, const std::string& timestamp);

}  // namespace tollivan::school
