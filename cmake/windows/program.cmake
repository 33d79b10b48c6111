# tollivan.exe: a GUI-subsystem program, so that no console window opens with it. Included
# from src/CMakeLists.txt.
add_library(tollivan_program OBJECT app/main.cpp app/window_mode.cpp app/automation_switch.cpp
  platform/windows/console_windows.cpp
  platform/windows/desktop_notification_windows.cpp
  platform/windows/desktop_shell_windows.cpp
  platform/windows/screen_capture_windows.cpp)
target_link_libraries(tollivan_program PUBLIC tollivan_core windowscodecs ole32)
add_executable(tollivan WIN32 app/release_trust.cpp)
target_link_libraries(tollivan PRIVATE tollivan_program)
