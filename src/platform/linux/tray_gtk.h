#pragma once

#include <libayatana-appindicator/app-indicator.h>

#include <string>

#include "app/app.h"

namespace tollivan::platform {

// The tray icon with its two items: open the dashboard, and quit completely (which stops
// the server first). Lives on the GTK main thread. Without a tray host the program keeps
// running; the icon appears if a host shows up later.
class Tray {
 public:
  explicit Tray(App& app);
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

 private:
  static void onOpen(GtkMenuItem*, gpointer self);
  static void onQuit(GtkMenuItem*, gpointer self);

  App& app_;
  AppIndicator* indicator_ = nullptr;
  std::string iconDir_;
  bool quitting_ = false;
};

}  // namespace tollivan::platform
