#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/error.h"
#include "db/admin.h"
#include "db/documents.h"
#include "db/users.h"

namespace tollivan::db {

// The administrator's view of the local database: accounts, documents, announcements, the
// administrator's password and the school's name. Each call opens its own connection with
// the .env of the backend tree found at the call, and closes it before it returns.
// Listings answer none (null) when nothing matches.
class AdminDatabase {
 public:
  // `backendDir` finds the backend tree at each call.
  explicit AdminDatabase(std::function<std::string()> backendDir)
      : backendDir_(std::move(backendDir)) {}

  Result<DBUserList> GetDBUsers() const;
  Result<DBUserList> GetInactiveDBUsers() const;
  Status DeleteDBUser(const std::string& id) const;
  Status DeactivateMultipleDBUsers(const std::vector<std::string>& ids) const;
  Status ReactivateDBUser(const std::string& id) const;
  Status HardDeleteDBUser(const std::string& id) const;
  Status HardDeleteAllInactiveUsers() const;
  Status ResetDBUserPassword(const std::string& id, const std::string& newPassword) const;
  Status UpdateDBUserPosition(const std::string& id, const std::string& position) const;
  Status UpdateDBUserRole(const std::string& id, const std::string& role) const;
  Result<DBKnowledgeDocList> GetDBKnowledgeDocs() const;
  Status DeleteDBKnowledgeDoc(const std::string& id) const;
  Result<DBAnnouncementList> GetDBAnnouncements() const;
  Status DeleteDBAnnouncement(const std::string& id) const;
  Result<bool> VerifyAdminPassword(const std::string& password) const;
  Result<std::string> GetSchoolName() const;
  // Whether VerifyAdminPassword has anything to check against (see adminPasswordPresence).
  AdminPasswordPresence adminPasswordPresence() const;

 private:
  std::function<std::string()> backendDir_;
};

}  // namespace tollivan::db
