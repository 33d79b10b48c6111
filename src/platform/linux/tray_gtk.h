#pragma once

#include <libayatana-appindicator/app-indicator.h>

#include <string>
#include <vector>

#include "platform/desktop_shell.h"

namespace tollivan::platform {

// The tray icon with the menu it is given. Lives on the GTK main thread. Without a tray
// host the program keeps running; the icon appears if a host shows up later.
class Tray {
 public:
  Tray(const DesktopShellSetup& setup, DesktopShell& shell);
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

 private:
  struct Item {
    Tray* tray;
    const TrayItem* item;
  };
  static void onActivate(GtkMenuItem*, gpointer item);

  DesktopShell& shell_;
  std::vector<TrayItem> items_;
  std::vector<Item> bindings_;
  AppIndicator* indicator_ = nullptr;
  std::string iconDir_;
};

}  // namespace tollivan::platform
