#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/error.h"

namespace tollivan {

// One document of the school's knowledge base.
struct DBKnowledgeDoc {
  std::string ID;
  std::string SchoolID;
  std::string Title;
  std::string SourceType;
  std::string OriginalFilename;
  std::string FileURL;
  std::string MarkdownContent;
  std::string CreatedBy;
  std::string CreatedByName;
  std::string CreatedAt;

  bool operator==(const DBKnowledgeDoc&) const = default;
};

// One announcement of the school.
struct DBAnnouncement {
  std::string ID;
  std::string SchoolID;
  std::string Title;
  std::string Content;
  std::string Type;
  bool IsUrgent = false;
  std::string MarkdownContent;
  std::string AttachmentsJSON;
  std::string CreatedBy;
  std::string CreatedByName;
  std::string CreatedAt;

  bool operator==(const DBAnnouncement&) const = default;
};

// Listings: nullopt (sent as null) when no row is listed.
using DBKnowledgeDocList = std::optional<std::vector<DBKnowledgeDoc>>;
using DBAnnouncementList = std::optional<std::vector<DBAnnouncement>>;

namespace db {

// Newest first. A row whose columns cannot all be read (no author, no creation time, no
// urgency) is left out; the author's name is decrypted like every name of `users`.
Result<DBKnowledgeDocList> listKnowledgeDocs(const std::string& backendDir);
Result<DBAnnouncementList> listAnnouncements(const std::string& backendDir);

// Deletes the one row; an identifier that matches nothing is no error.
Status deleteKnowledgeDoc(const std::string& backendDir, const std::string& id);
Status deleteAnnouncement(const std::string& backendDir, const std::string& id);

}  // namespace db
}  // namespace tollivan
