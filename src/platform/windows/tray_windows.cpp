#include "platform/windows/tray_windows.h"

// The shell's headers need windows.h's types first.
#include <shellapi.h>
#include <windowsx.h>

#include <cwchar>
#include <mutex>

#include "platform/windows/wide_text.h"

namespace tollivan::platform::windows {

namespace {

constexpr const wchar_t* kWindowClass = L"TollivanTrayWindow";
constexpr UINT_PTR kRetryTimer = 1;
constexpr UINT kRetryMs = 5000;

HINSTANCE thisModule() {
  return GetModuleHandleW(nullptr);
}

void registerWindowClass(WNDPROC procedure) {
  static std::once_flag once;
  std::call_once(once, [procedure] {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = thisModule();
    windowClass.lpszClassName = kWindowClass;
    RegisterClassExW(&windowClass);
  });
}

}  // namespace

HICON iconFromPng(std::string_view png, int size) {
  static constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);
  if (!png.starts_with(kSignature) || png.size() > 0x7fffffff) return nullptr;
  // The system reads a PNG in place of an icon resource's bitmap (version 3.0 resources) and
  // scales it to the size asked for.
  return CreateIconFromResourceEx(reinterpret_cast<PBYTE>(const_cast<char*>(png.data())),
                                  static_cast<DWORD>(png.size()), TRUE, 0x00030000, size, size,
                                  LR_DEFAULTCOLOR);
}

Tray::Tray(Setup setup) : setup_(std::move(setup)) {
  registerWindowClass(&Tray::procedure);
  // The taskbar announces its start to every top-level window; a message-only window would
  // not hear it. This one is never shown.
  window_ = CreateWindowExW(WS_EX_TOOLWINDOW, kWindowClass, L"tollivan tray", WS_POPUP, 0, 0, 0, 0,
                            nullptr, nullptr, thisModule(), this);
  if (window_ == nullptr) return;
  taskbarCreated_ = RegisterWindowMessageW(L"TaskbarCreated");
  // A program running with more rights than Explorer would not receive it otherwise.
  if (taskbarCreated_ != 0) {
    ChangeWindowMessageFilterEx(window_, taskbarCreated_, MSGFLT_ALLOW, nullptr);
  }
  add();
}

Tray::~Tray() {
  if (window_ == nullptr) return;
  KillTimer(window_, kRetryTimer);
  if (shown_) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window_;
    data.uID = kIconId;
    Shell_NotifyIconW(NIM_DELETE, &data);
  }
  DestroyWindow(window_);
  if (icon_ != nullptr) DestroyIcon(icon_);
}

bool Tray::notify(std::string_view title, std::string_view body) const {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window_;
  data.uID = kIconId;
  data.uFlags = NIF_INFO;
  data.dwInfoFlags = NIIF_INFO;
  wcsncpy_s(data.szInfoTitle, widen(title).c_str(), _TRUNCATE);
  wcsncpy_s(data.szInfo, widen(body).c_str(), _TRUNCATE);
  return Shell_NotifyIconW(NIM_MODIFY, &data);
}

void Tray::add() {
  // The small-icon size follows the screen's scale, which may have changed since the last time.
  if (icon_ != nullptr) DestroyIcon(icon_);
  icon_ = iconFromPng(setup_.iconPng, GetSystemMetrics(SM_CXSMICON));
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window_;
  data.uID = kIconId;
  data.uFlags = NIF_MESSAGE | NIF_TIP | NIF_SHOWTIP | (icon_ != nullptr ? NIF_ICON : 0);
  data.uCallbackMessage = kCallbackMessage;
  data.hIcon = icon_;
  const std::wstring tip = widen(setup_.tooltip);
  wcsncpy_s(data.szTip, tip.c_str(), _TRUNCATE);
  shown_ = Shell_NotifyIconW(NIM_ADD, &data);
  if (!shown_) {
    SetTimer(window_, kRetryTimer, kRetryMs, nullptr);
    return;
  }
  KillTimer(window_, kRetryTimer);
  data.uVersion = NOTIFYICON_VERSION_4;
  version4_ = Shell_NotifyIconW(NIM_SETVERSION, &data);
  setup_.onShown();
}

LRESULT CALLBACK Tray::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* tray = reinterpret_cast<Tray*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // The window's first messages come before CreateWindowExW has returned its handle.
  if (tray == nullptr || tray->window_ != window) {
    return DefWindowProcW(window, message, wParam, lParam);
  }
  return tray->handle(message, wParam, lParam);
}

LRESULT Tray::handle(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kCallbackMessage) {
    // Version 4: the event in the low word, the anchor point in wParam. Before it: the
    // mouse's message alone. The icon itself does nothing: either button, or Enter on it,
    // opens the menu, whose items are the only things that act.
    const UINT event = version4_ ? LOWORD(lParam) : static_cast<UINT>(lParam);
    if (version4_ && (event == NIN_SELECT || event == NIN_KEYSELECT || event == WM_CONTEXTMENU)) {
      showMenu({GET_X_LPARAM(wParam), GET_Y_LPARAM(wParam)});
    } else if (!version4_ && (event == WM_LBUTTONUP || event == WM_RBUTTONUP)) {
      POINT at{};
      GetCursorPos(&at);
      showMenu(at);
    }
    return 0;
  }
  if (taskbarCreated_ != 0 && message == taskbarCreated_) {
    // Explorer (re)started, or the screen's scale changed: the old icon, if any, is gone.
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window_;
    data.uID = kIconId;
    Shell_NotifyIconW(NIM_DELETE, &data);
    add();
    return 0;
  }
  // A request to end (taskkill without /F closes each of the program's windows) is the
  // program's to answer, through its own window: the icon stays until then.
  if (message == WM_CLOSE) return 0;
  if (message == WM_TIMER && wParam == kRetryTimer) {
    if (!shown_) add();
    return 0;
  }
  return DefWindowProcW(window_, message, wParam, lParam);
}

void Tray::showMenu(POINT at) {
  HMENU menu = CreatePopupMenu();
  if (menu == nullptr) return;
  for (std::size_t i = 0; i < setup_.items.size(); ++i) {
    AppendMenuW(menu, MF_STRING, i + 1, widen(setup_.items[i]).c_str());
  }
  // Without the foreground the menu would stay open when the user clicks elsewhere; the
  // message after it lets it close properly (the documented pair for notification icons).
  SetForegroundWindow(window_);
  UINT flags = TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON | TPM_BOTTOMALIGN;
  flags |= GetSystemMetrics(SM_MENUDROPALIGNMENT) != 0 ? TPM_RIGHTALIGN : TPM_LEFTALIGN;
  const BOOL chosen = TrackPopupMenuEx(menu, flags, at.x, at.y, window_, nullptr);
  PostMessageW(window_, WM_NULL, 0, 0);
  DestroyMenu(menu);
  if (chosen > 0 && static_cast<std::size_t>(chosen) <= setup_.items.size()) {
    setup_.onItem(static_cast<std::size_t>(chosen) - 1);
  }
}

}  // namespace tollivan::platform::windows
