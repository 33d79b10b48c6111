#pragma once

// The page's JSON form of the subsystems' records: member names as the page reads them.

#include "bridge/json.h"
#include "db/documents.h"
#include "db/users.h"
#include "server/status.h"
#include "support/help_request.h"

namespace tollivan {
void to_json(Json& j, const DBUser& u);
void to_json(Json& j, const DBKnowledgeDoc& d);
void to_json(Json& j, const DBAnnouncement& a);
}  // namespace tollivan

namespace tollivan::server {
void to_json(Json& j, const ServerStatus& s);
void to_json(Json& j, const DependencyStatus& d);
}  // namespace tollivan::server

namespace tollivan::support {
// Missing members and null keep their empty value; a member of the wrong type is refused.
void from_json(const Json& j, HelpRequestData& data);
}  // namespace tollivan::support
