# The parts of the Windows processes, process table, start at login and single instance that
# have no header of the platform layer of their own: the command line's quoting, the facts
# read about a process, its tree, and the TCP table's reading. Included from core.cmake.
target_sources(tollivan_core PRIVATE
  platform/windows/command_line_windows.cpp
  platform/windows/proc_tree_windows.cpp
  platform/windows/process_facts_windows.cpp
  platform/windows/tcp_table_windows.cpp
)
# GetExtendedTcpTable.
target_link_libraries(tollivan_core PRIVATE iphlpapi)
