#pragma once

#include <windows.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tollivan::platform::windows {

// The program's icon in the taskbar's notification area, with its popup menu. It lives on the
// thread that made it, which must run a message loop: the icon's clicks and the menu's
// choices are handled there, and the callbacks run there.
//
// When no taskbar takes the icon (Explorer not yet running at login, or restarting), the
// program runs on: the icon is added again when the taskbar announces itself
// (TaskbarCreated), and tried again every few seconds until then.
class Tray {
 public:
  struct Setup {
    // The picture, a PNG; drawn at the system's small-icon size.
    std::string iconPng;
    // Shown when the pointer rests on the icon.
    std::string tooltip;
    // The menu's labels, in order.
    std::vector<std::string> items;
    // A menu item was chosen: its index in `items`.
    std::function<void(std::size_t)> onItem = [](std::size_t) {};
    // Told each time the icon was added, the first time or again after the taskbar's start.
    std::function<void()> onShown = [] {};
  };

  explicit Tray(Setup setup);
  // Takes the icon out of the notification area.
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  // Whether the icon is in the notification area now.
  bool shown() const { return shown_; }
  // Shows a notification from the icon (its title cut to 63 characters, its text to 255);
  // false when the icon is not there. May be called from any thread.
  bool notify(std::string_view title, std::string_view body) const;
  // The hidden window the icon's messages come to; nullptr when it could not be made.
  HWND window() const { return window_; }
  // The message the taskbar sends the icon's window; its low word names the event.
  static constexpr UINT kCallbackMessage = WM_APP + 0x51;
  // The icon's number on its window.
  static constexpr UINT kIconId = 1;

 private:
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
  // Adds the icon; on failure tries again later.
  void add();
  void showMenu(POINT at);

  Setup setup_;
  HWND window_ = nullptr;
  HICON icon_ = nullptr;
  UINT taskbarCreated_ = 0;
  bool shown_ = false;
  // Whether the taskbar speaks version 4 of the icon's messages (NIN_SELECT, WM_CONTEXTMENU);
  // older ones send the mouse's messages alone.
  bool version4_ = false;
};

// An icon of `size` pixels from PNG bytes; nullptr when they are not a picture. The caller
// destroys it (DestroyIcon).
HICON iconFromPng(std::string_view png, int size);

}  // namespace tollivan::platform::windows
