#include "platform/linux/tray_gtk.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "bridge/assets.h"
#include "common/ico.h"
#include "platform/environment.h"

namespace tollivan::platform {

namespace fs = std::filesystem;

namespace {

constexpr const char* kIconName = "tollivan-tray";

// The indicator takes icons by name from a directory, so the ICO's frames carried in the
// program are written to a private runtime directory first.
std::string writeIconFrames() {
  const bridge::Asset* ico = bridge::findAsset("/tollivan.ico");
  if (ico == nullptr) return "";
  std::string runtime = getEnv("XDG_RUNTIME_DIR");
  if (runtime.empty()) runtime = fs::temp_directory_path().string();
  const fs::path dir = fs::path(runtime) / ("tollivan-icons-" + std::to_string(::getuid()));
  std::error_code ec;
  fs::create_directories(dir, ec);
  for (const IcoFrame& frame : readIcoFrames(ico->data)) {
    if (frame.size != 64) continue;
    std::ofstream(dir / (std::string(kIconName) + ".png"), std::ios::binary)
        .write(frame.png.data(), static_cast<std::streamsize>(frame.png.size()));
  }
  return dir.string();
}

GtkWidget* menuItem(const char* label, const char* tooltip, GCallback onClick, gpointer self) {
  GtkWidget* item = gtk_menu_item_new_with_label(label);
  gtk_widget_set_tooltip_text(item, tooltip);
  g_signal_connect(item, "activate", onClick, self);
  return item;
}

}  // namespace

Tray::Tray(App& app) : app_(app) {
  iconDir_ = writeIconFrames();
  indicator_ = app_indicator_new_with_path(
      "narveli-tollivan", kIconName, APP_INDICATOR_CATEGORY_APPLICATION_STATUS, iconDir_.c_str());
  app_indicator_set_title(indicator_, "narveli");
  // The StatusNotifier tooltip is not reachable through the indicator library; the
  // accessible description carries the same words for hosts that show it.
  app_indicator_set_icon_full(indicator_, kIconName, "narveli 서버 대시보드");

  GtkWidget* menu = gtk_menu_new();
  gtk_menu_shell_append(
      GTK_MENU_SHELL(menu),
      menuItem("대시보드 열기", "숨겨진 대시보드 화면을 엽니다", G_CALLBACK(&Tray::onOpen), this));
  gtk_menu_shell_append(GTK_MENU_SHELL(menu),
                        menuItem("완전 종료", "대시보드와 서버를 완전히 종료합니다",
                                 G_CALLBACK(&Tray::onQuit), this));
  gtk_widget_show_all(menu);
  app_indicator_set_menu(indicator_, GTK_MENU(menu));
  app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
}

Tray::~Tray() {
  if (indicator_ != nullptr) g_object_unref(indicator_);
}

void Tray::onOpen(GtkMenuItem*, gpointer self) {
  static_cast<Tray*>(self)->app_.ShowWindow();
}

void Tray::onQuit(GtkMenuItem*, gpointer self) {
  auto* tray = static_cast<Tray*>(self);
  if (tray->quitting_) return;
  tray->quitting_ = true;
  // The stop waits for processes and takes at least 300 ms: off the main thread, so the
  // window stays responsive, and the program ends once the server is gone.
  std::thread([tray] {
    (void)tray->app_.StopServer();
    g_idle_add(
        [](gpointer) -> gboolean {
          gtk_main_quit();
          return G_SOURCE_REMOVE;
        },
        nullptr);
  }).detach();
}

}  // namespace tollivan::platform
