/*
 * Lists and deletes knowledge documents and announcements in PostgreSQL. Each listing hands its
 * statement and a row reader to one shared template, which connects, turns rows into records one
 * by one, decrypts the author's name and collects the result. The readers address columns by
 * position, so a select list and its reader must be changed together. Deletions share a helper
 * that takes the statement and the id.
 */
#include "db/documents.h"

#include <array>

#include "db/connection.h"
#include "db/pg_time.h"
#include "db/protected_value.h"

namespace tollivan {

namespace db {

namespace {

// readDoc counts these columns from 0 (id) to 9 (created_at). COALESCE keeps a NULL title or
// content from dropping the row, while created_by and created_at stay bare, so a NULL there does
// drop it. The LEFT JOIN keeps a document whose author has no row in users, with an empty name.
constexpr std::string_view kDocsStatement =
    "SELECT kd.id, kd.school_id, COALESCE(kd.title, ''), COALESCE(kd.source_type, 'text'), "
    "COALESCE(kd.original_filename, ''), COALESCE(kd.file_url, ''), "
    "COALESCE(kd.markdown_content, ''), kd.created_by::text, "
    "COALESCE(u.name, '') as created_by_name, kd.created_at "
    "FROM knowledge_docs kd LEFT JOIN users u ON kd.created_by = u.id "
    "ORDER BY kd.created_at DESC";

// The extra is_urgent column sits at position 5, so the columns after it are numbered one higher
// than their counterparts in the other statement.
constexpr std::string_view kAnnouncementsStatement =
    "SELECT a.id, a.school_id, COALESCE(a.title, ''), COALESCE(a.content, ''), "
    "COALESCE(a.type, 'simple'), a.is_urgent, COALESCE(a.markdown_content, ''), "
    "COALESCE(a.attachments_json, '[]'), a.author_id::text, "
    "COALESCE(u.name, '') as created_by_name, a.created_at "
    "FROM announcements a LEFT JOIN users u ON a.author_id = u.id "
    "ORDER BY a.created_at DESC";

// Reads the listed text columns into their fields; false when one of them is NULL.
template <std::size_t N>
bool readTexts(const Rows& row, const std::array<std::pair<int, std::string*>, N>& columns) {
  for (const auto& [col, field] : columns) {
    // Fields listed before the NULL one are already filled at this point, so the caller has to
    // discard the whole record.
    if (row.isNull(col)) return false;
    *field = row.text(col);
  }
  return true;
}

// Gives nullopt for a NULL and equally for a time that cannot be parsed, such as "infinity"; the
// readers drop the row in both cases.
std::optional<std::string> createdAt(const Rows& row, int col) {
  if (row.isNull(col)) return std::nullopt;
  return shortTimeFromPg(row.text(col));
}

std::optional<DBKnowledgeDoc> readDoc(const Rows& row) {
  DBKnowledgeDoc d;
  // Column 1 is left out because a NULL school is allowed and read as empty, column 9 because it
  // needs converting. The pointers lead into d, so the table must not outlive it.
  const std::array<std::pair<int, std::string*>, 8> texts{{{0, &d.ID},
                                                           {2, &d.Title},
                                                           {3, &d.SourceType},
                                                           {4, &d.OriginalFilename},
                                                           {5, &d.FileURL},
                                                           {6, &d.MarkdownContent},
                                                           {7, &d.CreatedBy},
                                                           {8, &d.CreatedByName}}};
  if (!readTexts(row, texts)) return std::nullopt;
  d.SchoolID = row.textOrEmpty(1);
  auto created = createdAt(row, 9);
  if (!created) return std::nullopt;
  d.CreatedAt = std::move(*created);
  return d;
}

std::optional<DBAnnouncement> readAnnouncement(const Rows& row) {
  DBAnnouncement a;
  // Columns 1, 5 and 10 are read separately below: an optional text, a boolean and a time.
  const std::array<std::pair<int, std::string*>, 8> texts{{{0, &a.ID},
                                                           {2, &a.Title},
                                                           {3, &a.Content},
                                                           {4, &a.Type},
                                                           {6, &a.MarkdownContent},
                                                           {7, &a.AttachmentsJSON},
                                                           {8, &a.CreatedBy},
                                                           {9, &a.CreatedByName}}};
  if (!readTexts(row, texts)) return std::nullopt;
  a.SchoolID = row.textOrEmpty(1);
  auto urgent = row.boolValue(5);
  // An urgency without a value is not taken for "not urgent": the row is dropped instead.
  if (!urgent) return std::nullopt;
  a.IsUrgent = *urgent;
  auto created = createdAt(row, 10);
  if (!created) return std::nullopt;
  a.CreatedAt = std::move(*created);
  return a;
}

// Runs a listing statement: unreadable rows are skipped, a failure while fetching later
// rows ends the list where it stands, and an empty list is none at all.
template <class Record, class Reader>
Result<std::optional<std::vector<Record>>> list(const std::string& backendDir,
                                                std::string_view statement, Reader read) {
  auto conn = getDBConn(backendDir);
  if (!conn) return conn.error();
  auto rows = conn->query(statement);
  if (!rows) return rows.error();
  // One decryptor serves all rows of the listing, and it is made after the query has succeeded.
  Decryptor decryptor(backendDir);
  std::vector<Record> out;
  while (rows->next()) {
    std::optional<Record> record = read(*rows);
    if (!record) continue;
    record->CreatedByName = decryptor.decrypt(record->CreatedByName);
    out.push_back(std::move(*record));
  }
  // Callers can tell three outcomes apart: an error, a success without a list, and a list with at
  // least one record.
  if (out.empty()) return std::optional<std::vector<Record>>{};
  return std::optional<std::vector<Record>>{std::move(out)};
}

Status deleteById(const std::string& backendDir, std::string_view statement,
                  const std::string& id) {
  auto conn = getDBConn(backendDir);
  if (!conn) return conn.error();
  // The id travels as the value of $1, apart from the SQL text, so quotes in it cannot alter the
  // statement.
  const std::string params[] = {id};
  return conn->exec(statement, params);
}

}  // namespace

Result<DBKnowledgeDocList> listKnowledgeDocs(const std::string& backendDir) {
  // The record type has to be named, since it cannot be deduced from the arguments; the reader's
  // type can.
  return list<DBKnowledgeDoc>(backendDir, kDocsStatement, readDoc);
}

Result<DBAnnouncementList> listAnnouncements(const std::string& backendDir) {
  return list<DBAnnouncement>(backendDir, kAnnouncementsStatement, readAnnouncement);
}

Status deleteKnowledgeDoc(const std::string& backendDir, const std::string& id) {
  return deleteById(backendDir, "DELETE FROM knowledge_docs WHERE id = $1", id);
}

Status deleteAnnouncement(const std::string& backendDir, const std::string& id) {
  return deleteById(backendDir, "DELETE FROM announcements WHERE id = $1", id);
}

}  // namespace db
}  // namespace tollivan
