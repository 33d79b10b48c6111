#pragma once

#include "app/app.h"
#include "bridge/json.h"

namespace tollivan {

// What the settings page shows: the kept settings, and beside them what the program cannot
// change and only reports — the backend tree in use, the addresses the environment
// overrides, whether a folder chooser exists, and the backend's own settings from its .env
// (its token-signing key only as "설정됨" or "없음").
Json settingsForPage(App& app);

}  // namespace tollivan
