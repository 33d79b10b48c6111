// A small program the Windows platform tests start: it shows what a child receives (its
// arguments as the C runtime splits them, its environment, its working directory) and plays
// the parts of a server (writing to both streams, exiting with a status, starting children,
// listening on a port, holding a named mutex), and stands in for Microsoft Edge.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <cwchar>
#include <string>
#include <string_view>

namespace {

void write(DWORD stream, std::string_view text) {
  DWORD written = 0;
  WriteFile(GetStdHandle(stream), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

std::string utf8(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), length, nullptr, nullptr);
  return out;
}

[[noreturn]] void sleepForever() {
  for (;;) Sleep(INFINITE);
}

// Starts this program again with `mode` and returns the new process's id.
DWORD startSelf(const wchar_t* mode) {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring line = L"child ";
  line += mode;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(self, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &info)) {
    return 0;
  }
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return info.dwProcessId;
}

// Stands in for Edge started on a page: appends its command line to edge-starts.txt beside
// itself once its window shows, and "closed" there when its window is closed and it ends.
int standInForEdge() {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = [](HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcW(window, message, wParam, lParam);
  };
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"TollivanEdgeStandIn";
  RegisterClassExW(&windowClass);
  const HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"edge stand-in",
                                      WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 320, 200,
                                      nullptr, nullptr, windowClass.hInstance, nullptr);
  if (window == nullptr) return 2;
  ShowWindow(window, SW_SHOWNORMAL);
  wchar_t self[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring record(self, length);
  record.resize(record.find_last_of(L'\\') + 1);
  record += L"edge-starts.txt";
  const auto append = [&record](const std::string& line) {
    const HANDLE file =
        CreateFileW(record.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(file);
  };
  append(utf8(GetCommandLineW()) + "\n");
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  append("closed\n");
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring_view mode = argc > 1 ? argv[1] : L"";
  if (mode.starts_with(L"--app=")) return standInForEdge();
  if (mode == L"args") {
    // Each argument after the mode, ended by a NUL: any other separator could be in one.
    std::string out;
    for (int i = 2; i < argc; ++i) out += utf8(argv[i]) + '\0';
    write(STD_OUTPUT_HANDLE, out);
    return 0;
  }
  if (mode == L"out" && argc == 4) {
    write(STD_OUTPUT_HANDLE, utf8(argv[2]));
    write(STD_ERROR_HANDLE, utf8(argv[3]));
    return 0;
  }
  if (mode == L"exit" && argc == 3) return static_cast<int>(std::wcstoul(argv[2], nullptr, 10));
  if (mode == L"env" && argc == 3) {
    const wchar_t* value = _wgetenv(argv[2]);
    write(STD_OUTPUT_HANDLE, value ? utf8(value) : "(unset)");
    return 0;
  }
  if (mode == L"cwd") {
    wchar_t dir[MAX_PATH];
    const DWORD length = GetCurrentDirectoryW(MAX_PATH, dir);
    write(STD_OUTPUT_HANDLE, utf8(std::wstring_view(dir, length)));
    return 0;
  }
  if (mode == L"startup") {
    // How the child was asked to show its window: "hidden" for SW_HIDE.
    STARTUPINFOW startup{};
    GetStartupInfoW(&startup);
    const bool asked = (startup.dwFlags & STARTF_USESHOWWINDOW) != 0;
    write(STD_OUTPUT_HANDLE, !asked                           ? "default"
                             : startup.wShowWindow == SW_HIDE ? "hidden"
                                                              : "shown");
    return 0;
  }
  if (mode == L"sleep") sleepForever();
  if (mode == L"spawn") {
    // A tree: this process and a child of its own; the child's id on the first line.
    write(STD_OUTPUT_HANDLE, std::to_string(startSelf(L"sleep")) + "\n");
    sleepForever();
  }
  if (mode == L"listen") {
    // Listens on a free loopback port and says which.
    WSADATA data{};
    WSAStartup(MAKEWORD(2, 2), &data);
    const SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 4) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return 2;
    }
    write(STD_OUTPUT_HANDLE, std::to_string(ntohs(address.sin_port)) + "\n");
    sleepForever();
  }
  if (mode == L"mutex" && argc == 3) {
    // Holds a named mutex of the session, as a running instance does, and says so.
    const std::wstring name = std::wstring(L"Local\\") + argv[2];
    if (CreateMutexW(nullptr, FALSE, name.c_str()) == nullptr) return 2;
    write(STD_OUTPUT_HANDLE, "held\n");
    sleepForever();
  }
  if (mode == L"-NoProfile") {
    // Stands in for powershell.exe running the installation script: says, in the script's
    // line form, how it was started and which of the settings it was given.
    std::string out = "[00:00:00] stand-in for PowerShell\n";
    out += "[00:00:00]   command line: " + utf8(GetCommandLineW()) + "\n";
    for (const wchar_t* name : {L"NARVELI_PG_SUPERPASSWORD", L"NARVELI_PG_INSTALLER_SHA256",
                                L"NARVELI_SCOOP_INSTALLER_SHA256"}) {
      out += "[00:00:00]   " + utf8(name) + (_wgetenv(name) ? " given\n" : " unset\n");
    }
    write(STD_OUTPUT_HANDLE, out);
    return 0;
  }
  write(STD_ERROR_HANDLE,
        "usage: tollivan_test_child "
        "args|out|exit|env|cwd|startup|sleep|spawn|listen|mutex|--app=URL|-NoProfile\n");
  return 64;
}
