#include "app/app.h"

#include "platform/process.h"

namespace tollivan {

App::App(WallClock clock) : clock_(std::move(clock)) {}

std::unique_ptr<App> NewApp() { return std::make_unique<App>(); }

void App::ShowWindow() {
  if (ctx) ctx->showWindow();
}

}  // namespace tollivan
