#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace tollivan::db {

// The changes the administrator makes to accounts of the database of <backendDir>/.env.
// None checks how many rows changed: an identifier that matches nothing is no error.

Status deactivateUser(const std::string& backendDir, const std::string& id);
// All in one statement; an empty list touches nothing.
Status deactivateUsers(const std::string& backendDir, std::span<const std::string> ids);
Status reactivateUser(const std::string& backendDir, const std::string& id);

// Deletes the account for good, with what refers to it, in one transaction: either all of it
// happens or nothing does. Tables or columns this installation lacks are skipped.
Status hardDeleteUser(const std::string& backendDir, const std::string& id);
// The same for every deactivated account.
Status hardDeleteAllInactiveUsers(const std::string& backendDir);

// Stores a bcrypt hash (cost 10) of the password; a password the hasher refuses writes nothing.
Status resetUserPassword(const std::string& backendDir, const std::string& id,
                         const std::string& password);
Status updateUserPosition(const std::string& backendDir, const std::string& id,
                          const std::string& position);
Status updateUserRole(const std::string& backendDir, const std::string& id,
                      const std::string& role);

// One step of a permanent deletion: what it touches (named in its error) and its statement
// for one account ("$1") or for every deactivated one.
struct DeletionStep {
  std::string_view label;
  std::string_view forOne;
  std::string forInactive;
};
const std::vector<DeletionStep>& deletionSteps();

// Whether a step's failure means only that this installation lacks its table or column.
bool isMissingRelation(std::string_view errorText);

}  // namespace tollivan::db
