/*
 * Turns the subsystems' records into JSON for the page and reads a help request back from the
 * page's JSON. The JSON library finds these overloads through the namespace of the argument, so
 * each conversion sits beside its record's type. Outgoing conversions replace the whole target,
 * while the incoming one writes only the members it finds.
 */
#include "app/records_json.h"

namespace tollivan {

void to_json(Json& j, const DBUser& u) {
  j = Json{{"id", u.ID},
           {"school_id", u.SchoolID},
           {"school_name", u.SchoolName},
           {"name", u.Name},
           {"phone", u.Phone},
           {"email", u.Email},
           {"role", u.Role},
           {"grade", u.Grade},
           {"class_num", u.ClassNum},
           {"number", u.Number},
           {"gender", u.Gender},
           {"position", u.Position},
           {"student_name", u.StudentName},
           {"is_active", u.IsActive},
           {"created_at", u.CreatedAt}};
}

void to_json(Json& j, const DBKnowledgeDoc& d) {
  j = Json{{"id", d.ID},
           {"school_id", d.SchoolID},
           {"title", d.Title},
           {"source_type", d.SourceType},
           {"original_filename", d.OriginalFilename},
           {"file_url", d.FileURL},
           {"markdown_content", d.MarkdownContent},
           {"created_by", d.CreatedBy},
           {"created_by_name", d.CreatedByName},
           {"created_at", d.CreatedAt}};
}

void to_json(Json& j, const DBAnnouncement& a) {
  j = Json{{"id", a.ID},
           {"school_id", a.SchoolID},
           {"title", a.Title},
           {"content", a.Content},
           {"type", a.Type},
           {"is_urgent", a.IsUrgent},
           {"markdown_content", a.MarkdownContent},
           {"attachments_json", a.AttachmentsJSON},
           {"created_by", a.CreatedBy},
           {"created_by_name", a.CreatedByName},
           {"created_at", a.CreatedAt}};
}

}  // namespace tollivan

namespace tollivan::server {

// The keys here are camelCase, unlike the snake_case of the database records, and the page reads
// them exactly as spelled.
void to_json(Json& j, const ServerStatus& s) {
  j = Json{{"isRunning", s.IsRunning}, {"uptime", s.Uptime}, {"aiTier", s.AiTier}};
}

void to_json(Json& j, const DependencyStatus& d) {
  j = Json{{"postgres", d.Postgres}, {"redis", d.Redis}, {"minio", d.Minio}, {"go", d.Go}};
}

}  // namespace tollivan::server

namespace tollivan::support {

namespace {

// An absent or null member leaves `into` as it was; any other non-string makes get throw a type
// error.
void readText(const Json& j, const char* name, std::string& into) {
  auto it = j.find(name);
  if (it != j.end() && !it->is_null()) into = it->get<std::string>();
}

// Only a JSON true or false is taken: 1 or "true" throws instead of being converted.
void readFlag(const Json& j, const char* name, bool& into) {
  auto it = j.find(name);
  if (it != j.end() && !it->is_null()) into = it->get<bool>();
}

}  // namespace

// Members are read in this order, so {"title": "A", "message": 5} sets Title and then throws at
// message, leaving the later fields untouched.
void from_json(const Json& j, HelpRequestData& data) {
  // find on an array or a string just gives end(), so without this check such input would pass as
  // a request with nothing filled in.
  if (!j.is_object()) throw Json::type_error::create(302, "a help request must be an object", &j);
  readText(j, "report_type", data.ReportType);
  readText(j, "title", data.Title);
  readText(j, "message", data.Message);
  readText(j, "contact_name", data.ContactName);
  readText(j, "contact_email", data.ContactEmail);
  readText(j, "category", data.Category);
  readFlag(j, "include_logs", data.IncludeLogs);
  readFlag(j, "include_screenshot", data.IncludeScreen);
}

}  // namespace tollivan::support
