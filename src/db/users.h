#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"

namespace tollivan {

// One account as the user page shows it. A parent carries the school data of a linked child.
struct DBUser {
  std::string ID;
  std::string SchoolID;
  std::string SchoolName;
  std::string Name;
  std::string Phone;
  std::string Email;
  std::string Role;
  std::int64_t Grade = 0;
  std::int64_t ClassNum = 0;
  std::int64_t Number = 0;
  std::string Gender;
  std::string Position;
  std::string StudentName;
  bool IsActive = false;
  std::string CreatedAt;

  bool operator==(const DBUser&) const = default;
};

// A listing: nullopt (sent as null) when nothing matches.
using DBUserList = std::optional<std::vector<DBUser>>;

namespace db {

// The listing statement of the active (true) or deactivated (false) accounts.
const std::string& userListingStatement(bool active);

// The accounts of the database of <backendDir>/.env, in the statement's order, with their
// protected values decrypted. A row that cannot be read fails the whole listing; a failure
// while fetching later rows ends it with the rows read so far.
Result<DBUserList> listUsers(const std::string& backendDir, bool active);

}  // namespace db
}  // namespace tollivan
