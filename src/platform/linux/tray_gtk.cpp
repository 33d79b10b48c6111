#include "platform/linux/tray_gtk.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/environment.h"

namespace tollivan::platform {

namespace fs = std::filesystem;

namespace {

constexpr const char* kIconName = "tollivan-tray";

// The indicator takes icons by name from a directory, so the icon is written to a private
// runtime directory first.
std::string writeIcon(const std::string& png) {
  std::string runtime = getEnv("XDG_RUNTIME_DIR");
  if (runtime.empty()) runtime = fs::temp_directory_path().string();
  const fs::path dir = fs::path(runtime) / ("tollivan-icons-" + std::to_string(::getuid()));
  std::error_code ec;
  fs::create_directories(dir, ec);
  std::ofstream(dir / (std::string(kIconName) + ".png"), std::ios::binary)
      .write(png.data(), static_cast<std::streamsize>(png.size()));
  return dir.string();
}

}  // namespace

Tray::Tray(const DesktopShellSetup& setup, DesktopShell& shell)
    : shell_(shell), items_(setup.trayItems) {
  iconDir_ = writeIcon(setup.trayIconPng);
  // Without a StatusNotifier host the indicator falls back to a GtkStatusIcon, and looks for
  // its icon directory in the icon theme's search path with a loop that reads past the end
  // of the list unless it finds the directory there. It is put there first.
  gtk_icon_theme_append_search_path(gtk_icon_theme_get_default(), iconDir_.c_str());
  indicator_ = app_indicator_new_with_path(
      setup.trayId.c_str(), kIconName, APP_INDICATOR_CATEGORY_APPLICATION_STATUS, iconDir_.c_str());
  app_indicator_set_title(indicator_, setup.trayTitle.c_str());
  // The StatusNotifier tooltip is not reachable through the indicator library; the
  // accessible description carries the same words for hosts that show it.
  app_indicator_set_icon_full(indicator_, kIconName, setup.trayDescription.c_str());

  GtkWidget* menu = gtk_menu_new();
  bindings_.reserve(items_.size());
  for (const TrayItem& item : items_) {
    bindings_.push_back({this, &item});
    GtkWidget* entry = gtk_menu_item_new_with_label(item.label.c_str());
    gtk_widget_set_tooltip_text(entry, item.tooltip.c_str());
    g_signal_connect(entry, "activate", G_CALLBACK(&Tray::onActivate), &bindings_.back());
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
  }
  gtk_widget_show_all(menu);
  app_indicator_set_menu(indicator_, GTK_MENU(menu));
  app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
}

Tray::~Tray() {
  if (indicator_ != nullptr) g_object_unref(indicator_);
}

void Tray::onActivate(GtkMenuItem*, gpointer binding) {
  auto* entry = static_cast<Item*>(binding);
  entry->item->activate(entry->tray->shell_);
}

}  // namespace tollivan::platform
