# The unit tests of the Windows build: the core's own tests that ask nothing of Linux, the
# Windows platform's own (real processes, the registry, named pipes and sockets), and the
# crypto libraries' table, run under Wine by scripts/test_windows.sh. Included from
# src/CMakeLists.txt. The tests of Linux's own facilities (and those that swap OpenSSL's
# generator) stay in the Linux build; the README lists them.
add_executable(tollivan_unit_tests
  app/bindings_test.cpp
  app/event_context_test.cpp
  bridge/operation_table_test.cpp
  common/base64_test.cpp
  common/duration_test.cpp
  common/env_settings_test.cpp
  common/error_test.cpp
  common/ico_test.cpp
  common/line_splitter_test.cpp
  common/local_time_test.cpp
  crypto/crypto_vectors_test.cpp
  db/connection_test.cpp
  db/password_hash_test.cpp
  db/pg_time_test.cpp
  platform/windows/autostart_windows_test.cpp
  platform/windows/command_line_windows_test.cpp
  platform/windows/desktop_notification_windows.cpp
  platform/windows/edge_window_test.cpp
  platform/windows/file_access_windows_test.cpp
  platform/windows/net_windows_test.cpp
  platform/windows/private_copy_windows_test.cpp
  platform/windows/process_image_windows_test.cpp
  platform/windows/process_table_windows_test.cpp
  platform/windows/process_windows_test.cpp
  platform/windows/screen_capture_windows.cpp
  platform/windows/screen_capture_windows_test.cpp
  platform/windows/single_instance_windows_test.cpp
  platform/windows/tcp_table_windows_test.cpp
  platform/windows/tray_windows_test.cpp
  provision/env_template_test.cpp
  provision/local_infra_places_windows_test.cpp
  provision/infra_run_windows_test.cpp
  provision/infra_script_powershell_test.cpp
  provision/powershell_quote_test.cpp
  school/central_addresses_test.cpp
  school/http_client_test.cpp
  server/dashboard_log_test.cpp
  server/local_ip_test.cpp
  server/restart_policy_test.cpp
  server/toolchain_test.cpp
  update/install_flow_windows_test.cpp
  update/installer_image_test.cpp
  update/updater_script_test.cpp
  update/version_test.cpp
)
find_package(GTest REQUIRED)
target_link_libraries(tollivan_unit_tests PRIVATE tollivan_core GTest::gtest GTest::gtest_main
  windowscodecs ole32)
target_include_directories(tollivan_unit_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
# Wine reaches the build machine's files through its drive Z:.
tollivan_test_locations(tollivan_unit_tests
  iconFile "Z:${PROJECT_SOURCE_DIR}/assets/icon/tollivan.ico"
  fixturesDir "Z:${PROJECT_SOURCE_DIR}/tests/fixtures")
# The child the platform tests start, built beside them: it shows what a child receives and
# plays a server's parts.
add_executable(tollivan_test_child platform/windows/test_child_windows.cpp)
target_compile_options(tollivan_test_child PRIVATE -municode)
target_link_options(tollivan_test_child PRIVATE -municode)
target_link_libraries(tollivan_test_child PRIVATE ws2_32)
add_dependencies(tollivan_unit_tests tollivan_test_child)
