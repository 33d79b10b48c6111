# The Windows platform's own tests, with real processes, the registry, named pipes and sockets
# under Wine, in the unit tests' program; and the child they start, built beside it, which
# shows what a child receives and plays a server's parts. Included from unit_tests.cmake.
target_sources(tollivan_unit_tests PRIVATE
  platform/windows/autostart_windows_test.cpp
  platform/windows/command_line_windows_test.cpp
  platform/windows/process_table_windows_test.cpp
  platform/windows/process_windows_test.cpp
  platform/windows/single_instance_windows_test.cpp
  platform/windows/tcp_table_windows_test.cpp
)
add_executable(tollivan_test_child platform/windows/test_child_windows.cpp)
target_compile_options(tollivan_test_child PRIVATE -municode)
target_link_options(tollivan_test_child PRIVATE -municode)
target_link_libraries(tollivan_test_child PRIVATE ws2_32)
add_dependencies(tollivan_unit_tests tollivan_test_child)
