/*
 * Forwards each administrator operation to the free function that does the work, with arguments
 * and result passed on unchanged. Every method calls backendDir_ anew, so two calls may reach
 * different databases if the tree found changes in between; the object itself keeps no connection
 * or cached result. backendDir_ must hold a callable, as an empty std::function throws when
 * called.
 */
#include "db/admin_database.h"

#include "db/accounts.h"
#include "db/admin.h"

namespace tollivan::db {

Result<DBUserList> AdminDatabase::GetDBUsers() const {
  return listUsers(backendDir_(), true);
}

Result<DBUserList> AdminDatabase::GetInactiveDBUsers() const {
  return listUsers(backendDir_(), false);
}

// Only sets is_active to false, which ReactivateDBUser undoes; HardDeleteDBUser is the call that
// removes the row.
Status AdminDatabase::DeleteDBUser(const std::string& id) const {
  return deactivateUser(backendDir_(), id);
}

Status AdminDatabase::DeactivateMultipleDBUsers(const std::vector<std::string>& ids) const {
  return deactivateUsers(backendDir_(), ids);
}

Status AdminDatabase::ReactivateDBUser(const std::string& id) const {
  return reactivateUser(backendDir_(), id);
}

// Matches on the id alone: an active account is deleted too, without being deactivated first.
Status AdminDatabase::HardDeleteDBUser(const std::string& id) const {
  return hardDeleteUser(backendDir_(), id);
}

Status AdminDatabase::HardDeleteAllInactiveUsers() const {
  return hardDeleteAllInactiveUsers(backendDir_());
}

Status AdminDatabase::ResetDBUserPassword(const std::string& id,
                                          const std::string& newPassword) const {
  return resetUserPassword(backendDir_(), id, newPassword);
}

Status AdminDatabase::UpdateDBUserPosition(const std::string& id,
                                           const std::string& position) const {
  return updateUserPosition(backendDir_(), id, position);
}

Status AdminDatabase::UpdateDBUserRole(const std::string& id, const std::string& role) const {
  return updateUserRole(backendDir_(), id, role);
}

Result<DBKnowledgeDocList> AdminDatabase::GetDBKnowledgeDocs() const {
  return listKnowledgeDocs(backendDir_());
}

Status AdminDatabase::DeleteDBKnowledgeDoc(const std::string& id) const {
  return deleteKnowledgeDoc(backendDir_(), id);
}

Result<DBAnnouncementList> AdminDatabase::GetDBAnnouncements() const {
  return listAnnouncements(backendDir_());
}

Status AdminDatabase::DeleteDBAnnouncement(const std::string& id) const {
  return deleteAnnouncement(backendDir_(), id);
}

Result<bool> AdminDatabase::VerifyAdminPassword(const std::string& password) const {
  return verifyAdminPassword(backendDir_(), password);
}

Result<std::string> AdminDatabase::GetSchoolName() const {
  return schoolName(backendDir_());
}

AdminPasswordPresence AdminDatabase::adminPasswordPresence() const {
  // The db:: is needed: the bare name would find this member, which takes no argument.
  return db::adminPasswordPresence(backendDir_());
}

}  // namespace tollivan::db
