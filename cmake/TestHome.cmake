# tollivan_test_home(<target>) has ctest start each test of <target>, and the listing of its
# tests, through scripts/run_home.sh: in a home, XDG directories and TMPDIR made for that test
# and removed after it. No test reaches the user's settings, state or lock by forgetting to
# set them, whether ctest runs under the test command or on its own.
function(tollivan_test_home target)
  set(launcher "${PROJECT_SOURCE_DIR}/scripts/run_home.sh")
  if(CMAKE_VERSION VERSION_GREATER_EQUAL 3.29)
    set_property(TARGET ${target} PROPERTY TEST_LAUNCHER "${launcher}")
  else()
    # Before the launcher property, the emulator is what ctest puts before a test's command
    # (CMake 3.28 puts it there only when cross-compiling).
    set_property(TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR "${launcher}")
  endif()
endfunction()
