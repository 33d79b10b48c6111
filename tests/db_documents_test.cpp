// Knowledge documents and announcements against a real PostgreSQL.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/bindings.h"
#include "db_test_support.h"

namespace tollivan {
namespace {

using testing_support::DbTest;

constexpr const char* kSchool = "5c0f0000-0000-4000-8000-000000000001";
constexpr const char* kAuthor = "b0000000-0000-4000-8000-000000000001";
// No users row has this id, so a document that names it is listed with an empty author name.
constexpr const char* kFormerAuthor = "b0000000-0000-4000-8000-0000000000ff";
constexpr const char* kDocNew = "d0c00000-0000-4000-8000-000000000001";
constexpr const char* kDocOld = "d0c00000-0000-4000-8000-000000000002";
constexpr const char* kDocOrphan = "d0c00000-0000-4000-8000-000000000003";
constexpr const char* kAnnUrgent = "a11c0000-0000-4000-8000-000000000001";
constexpr const char* kAnnPlain = "a11c0000-0000-4000-8000-000000000002";

class DocumentsDb : public DbTest {
 protected:
  // The base class goes first, because it creates the database that sql() writes to and the key
  // that seal() uses.
  void SetUp() override {
    DbTest::SetUp();
    // The name is stored sealed under the test's key, so a listing that shows it readable has
    // decrypted it.
    sql(
        fmt::format("INSERT INTO users (id, name, phone, role, grade, class_num) "
                    "VALUES ('{}', '{}', 'p', 'teacher', 1, 1)",
                    kAuthor, seal("김선생")));
  }
};

TEST_F(DocumentsDb, DocumentsComeNewestFirstWithDefaultsAndTheirAuthorsName) {
  // The numbered placeholders let one id serve several rows. The second row leaves its optional
  // columns NULL to bring out the defaults, such as "text" for the source type.
  sql(fmt::format(
      "INSERT INTO knowledge_docs (id, school_id, title, source_type, original_filename, file_url,"
      " markdown_content, created_by, created_at) VALUES"
      " ('{0}', '{1}', '복무 규정', 'file', 'rules.pdf', '/files/rules.pdf', '# 규정', '{2}',"
      "  '2024-03-05 05:07:09.123456+00'),"
      " ('{3}', NULL, NULL, NULL, NULL, NULL, NULL, '{2}', '2024-03-04 10:00:00+09'),"
      " ('{4}', NULL, 'orphan', 'qa', NULL, NULL, NULL, '{5}', '2024-03-01 00:00:00+09'),"
      // Rows that cannot be read are left out: no author, no creation time.
      " (DEFAULT, NULL, 'no author', NULL, NULL, NULL, NULL, NULL, now()),"
      " (DEFAULT, NULL, 'no time', NULL, NULL, NULL, NULL, '{2}', NULL)",
      kDocNew, kSchool, kAuthor, kDocOld, kDocOrphan, kFormerAuthor));

  auto docs = db.GetDBKnowledgeDocs();
  ASSERT_TRUE(docs) << docs.error().text();
  // Two layers: the result tells success from failure, and the optional inside it is unset when
  // there is nothing to list.
  ASSERT_TRUE(docs->has_value());
  // Seoul is nine hours ahead, so 05:07:09.123456 UTC becomes 14:07:09 with the fraction dropped.
  // The second row was given at +09 and keeps its 10:00:00.
  const std::vector<DBKnowledgeDoc> expected{
      // Stored at 05:07:09 UTC, delivered in the session's zone (Seoul), written with "Z".
      {kDocNew, kSchool, "복무 규정", "file", "rules.pdf", "/files/rules.pdf", "# 규정", kAuthor,
       "김선생", "2024-03-05T14:07:09Z"},
      {kDocOld, "", "", "text", "", "", "", kAuthor, "김선생", "2024-03-04T10:00:00Z"},
      {kDocOrphan, "", "orphan", "qa", "", "", "", kFormerAuthor, "", "2024-03-01T00:00:00Z"},
  };
  // Comparing as JSON checks the order of the rows along with each field as it is serialised.
  EXPECT_EQ(Json(**docs), Json(expected));

  ASSERT_TRUE(db.DeleteDBKnowledgeDoc(kDocOld));
  // No row has this id; a deletion that matches nothing still succeeds.
  ASSERT_TRUE(db.DeleteDBKnowledgeDoc("d0c00000-0000-4000-8000-0000000000ff"));
  EXPECT_EQ(scalar("SELECT string_agg(title, ',' ORDER BY title) FROM knowledge_docs"),
            "no author,no time,orphan,복무 규정");
}

TEST_F(DocumentsDb, AnnouncementsComeWithTheirDefaultsAndSkipUnreadableRows) {
  // The doubled braces are fmt's escape, so the stored attachment text is [{"name":"a.pdf"}]. The
  // third row has a NULL is_urgent, which has no default in the listing, so the row is left out.
  sql(fmt::format(
      "INSERT INTO announcements (id, school_id, title, content, type, is_urgent,"
      " markdown_content, attachments_json, author_id, created_at) VALUES"
      " ('{0}', '{1}', '휴교', '내일 휴교', 'rich', true, '**휴교**', '[{{\"name\":\"a.pdf\"}}]',"
      "  '{2}', '2024-05-01 08:00:00+09'),"
      " ('{3}', NULL, NULL, NULL, NULL, false, NULL, NULL, '{2}', '2024-04-01 08:00:00+09'),"
      " (DEFAULT, NULL, 'urgency unknown', NULL, NULL, NULL, NULL, NULL, '{2}', now())",
      kAnnUrgent, kSchool, kAuthor, kAnnPlain));

  // Calling through the operation table, as the page does, also checks the operation's name and
  // the JSON field names, such as created_by for the column author_id.
  bridge::OperationTable table;
  registerOperations(pageApp(), table);
  auto listed = table.invoke("GetDBAnnouncements", Json::array());
  ASSERT_TRUE(listed) << listed.error().text();
  // attachments_json remains a string that holds JSON and is not parsed into an array. NULL
  // columns turn into "simple" for the type, "[]" for the attachments and empty text elsewhere.
  EXPECT_EQ(*listed, Json::parse(fmt::format(R"([
      {{"id": "{0}", "school_id": "{1}", "title": "휴교", "content": "내일 휴교", "type": "rich",
        "is_urgent": true, "markdown_content": "**휴교**",
        "attachments_json": "[{{\"name\":\"a.pdf\"}}]", "created_by": "{2}",
        "created_by_name": "김선생", "created_at": "2024-05-01T08:00:00Z"}},
      {{"id": "{3}", "school_id": "", "title": "", "content": "", "type": "simple",
        "is_urgent": false, "markdown_content": "", "attachments_json": "[]",
        "created_by": "{2}", "created_by_name": "김선생", "created_at": "2024-04-01T08:00:00Z"}}
    ])",
                                             kAnnUrgent, kSchool, kAuthor, kAnnPlain)));

  ASSERT_TRUE(db.DeleteDBAnnouncement(kAnnUrgent));
  // The two left are the plain announcement and the one with unknown urgency, which stays stored
  // although it is not listed.
  EXPECT_EQ(scalar("SELECT count(*) FROM announcements"), "2");
}

TEST_F(DocumentsDb, EmptyListingsAreNullAndFailuresCarryTheClientsError) {
  bridge::OperationTable table;
  registerOperations(pageApp(), table);
  for (const char* op : {"GetDBKnowledgeDocs", "GetDBAnnouncements"}) {
    auto listed = table.invoke(op, Json::array());
    ASSERT_TRUE(listed) << op;
    // The page gets null here, not an empty array.
    EXPECT_TRUE(listed->is_null()) << op;
  }

  // With the server still up, this makes the query itself fail, and PostgreSQL's message and
  // SQLSTATE must come through unchanged.
  sql("DROP TABLE announcements");
  auto missing = db.GetDBAnnouncements();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(),
            "ERROR: relation \"announcements\" does not exist (SQLSTATE 42P01)");

  // The port is part of the socket's file name, so changing it leaves no server to be found on the
  // socket either.
  pointAtClosedPort();
  auto down = db.GetDBKnowledgeDocs();
  ASSERT_FALSE(down);
  EXPECT_NE(down.error().text().find(testing_support::kNoLocalServer), std::string::npos);
  // A deletion that matches no row succeeds while the server is up, so this failure can only come
  // from the lost connection.
  EXPECT_FALSE(db.DeleteDBKnowledgeDoc(kDocNew));
}

}  // namespace
}  // namespace tollivan
