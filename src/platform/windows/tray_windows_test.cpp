#include "platform/windows/tray_windows.h"

#include <gtest/gtest.h>

#include <shellapi.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "common/ico.h"
#include "platform/desktop_notification.h"
#include "platform/windows/notification_tray.h"
#include "test_locations.h"

// These need a desktop with a notification area: under Wine, scripts/test_windows.sh gives
// Wine a virtual display, whose desktop Wine's Explorer keeps the icons of.
namespace tollivan::platform::windows {
namespace {

// The tray's picture as the program carries it: the 64-pixel frame of its icon.
std::string carriedPng() {
  std::ifstream in(test_locations::iconFile, std::ios::binary);
  const std::string ico{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  for (const IcoFrame& frame : readIcoFrames(ico)) {
    if (frame.size == 64) return std::string(frame.png);
  }
  return "";
}

// Whether the notification area holds the tray's icon: only an icon it has can be changed.
bool iconPresent(const Tray& tray) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = tray.window();
  data.uID = Tray::kIconId;
  data.uFlags = NIF_TIP;
  wcscpy_s(data.szTip, L"probe");
  return Shell_NotifyIconW(NIM_MODIFY, &data);
}

struct Heard {
  int shown = 0;
  std::vector<std::size_t> items;
};

Tray::Setup setupFor(Heard& heard) {
  return {
      .iconPng = carriedPng(),
      .tooltip = "narveli 서버 대시보드",
      .items = {"대시보드 열기", "완전 종료"},
      .onItem = [&heard](std::size_t item) { heard.items.push_back(item); },
      .onShown = [&heard] { ++heard.shown; },
  };
}

TEST(Tray, TheCarriedPngBecomesAnIconOfTheSizeAsked) {
  const std::string png = carriedPng();
  ASSERT_FALSE(png.empty());
  for (const int size : {16, 24, 32}) {
    const HICON icon = iconFromPng(png, size);
    ASSERT_NE(icon, nullptr) << size;
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAP bitmap{};
    GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
    EXPECT_EQ(bitmap.bmWidth, size);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(icon);
  }
  EXPECT_EQ(iconFromPng("GIF89a, not a PNG", 16), nullptr);
  EXPECT_EQ(iconFromPng(png.substr(0, 8), 16), nullptr);
}

TEST(Tray, TheIconIsAddedAgainWhenTheTaskbarStartsAndGoesWithTheTray) {
  Heard heard;
  HWND window = nullptr;
  {
    Tray tray(setupFor(heard));
    window = tray.window();
    ASSERT_TRUE(tray.shown());
    EXPECT_EQ(heard.shown, 1);
    EXPECT_TRUE(iconPresent(tray));

    // Explorer restarting loses every icon, then announces itself.
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = tray.window();
    data.uID = Tray::kIconId;
    ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &data));
    EXPECT_FALSE(iconPresent(tray));
    SendMessageW(tray.window(), RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    EXPECT_TRUE(tray.shown());
    EXPECT_TRUE(iconPresent(tray));
    EXPECT_EQ(heard.shown, 2);

    // A request to end the program's windows is not the tray's to follow.
    SendMessageW(tray.window(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(tray.window()));
  }
  EXPECT_FALSE(IsWindow(window));
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window;
  data.uID = Tray::kIconId;
  EXPECT_FALSE(Shell_NotifyIconW(NIM_DELETE, &data)) << "the icon outlived the tray";
}

// Chooses the menu's item `downs` steps down through the keyboard, after the icon's `event`
// opened it. The keys wait in the thread's queue for the menu's own loop.
void chooseThroughTheMenu(const Tray& tray, WPARAM anchor, LPARAM event, int downs) {
  for (int i = 0; i < downs; ++i) PostMessageW(tray.window(), WM_KEYDOWN, VK_DOWN, 0);
  PostMessageW(tray.window(), WM_KEYDOWN, VK_RETURN, 0);
  // Should the menu not read them, it is closed rather than left to wait for a user.
  const UINT_PTR guard =
      SetTimer(nullptr, 0, 10000, [](HWND, UINT, UINT_PTR, DWORD) { EndMenu(); });
  SendMessageW(tray.window(), Tray::kCallbackMessage, anchor, event);
  KillTimer(nullptr, guard);
  // Keys that no menu read (the event was of the version the tray does not heed) go.
  MSG left{};
  while (PeekMessageW(&left, tray.window(), WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE)) {
  }
}

// The icon itself acts on nothing: a click with either button opens the menu, and only the
// menu's items reach the program. The taskbar speaks either version of the icon's messages;
// the tray heeds the one it agreed on, so of each pair below exactly one opens the menu.
TEST(Tray, EitherButtonOpensTheMenuWhoseChoiceReachesTheProgram) {
  Heard heard;
  Tray tray(setupFor(heard));
  ASSERT_TRUE(tray.shown());
  chooseThroughTheMenu(tray, MAKEWPARAM(20, 20), MAKELPARAM(NIN_SELECT, Tray::kIconId), 1);
  chooseThroughTheMenu(tray, 0, WM_LBUTTONUP, 1);
  EXPECT_EQ(heard.items, std::vector<std::size_t>{0});

  chooseThroughTheMenu(tray, MAKEWPARAM(20, 20), MAKELPARAM(WM_CONTEXTMENU, Tray::kIconId), 2);
  chooseThroughTheMenu(tray, 0, WM_RBUTTONUP, 2);
  EXPECT_EQ(heard.items, (std::vector<std::size_t>{0, 1}));
}

// The program's notifications come from the icon, through the desktop's notification call while
// the tray is the one that notifies; an over-long text is cut, not refused.
TEST(Tray, NotificationsComeFromTheIconWhileItIsThere) {
  Heard heard;
  auto tray = std::make_unique<Tray>(setupFor(heard));
  ASSERT_TRUE(tray->shown());
  EXPECT_TRUE(tray->notify("서버 알림", std::string(400, 'x')));
  useTrayForNotifications(tray.get());
  notifyDesktop("서버 알림", "서버가 중지되었습니다");
  useTrayForNotifications(nullptr);
  const HWND window = tray->window();
  tray.reset();
  // Without a tray nothing is shown and nothing fails.
  notifyDesktop("서버 알림", "no tray");
  EXPECT_FALSE(IsWindow(window));
}

}  // namespace
}  // namespace tollivan::platform::windows
