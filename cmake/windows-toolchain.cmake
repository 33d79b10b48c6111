# Cross build for 64-bit Windows with Debian's mingw-w64 (the posix thread model, which
# std::thread and std::mutex need). The libraries Debian does not carry for mingw are built
# by scripts/setup_windows.sh into a cache outside the clone; TOLLIVAN_WINDOWS_DEPS names it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(tollivan_triple x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${tollivan_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${tollivan_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${tollivan_triple}-windres)
set(CMAKE_AR ${tollivan_triple}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${tollivan_triple}-ranlib CACHE FILEPATH "")

if(NOT TOLLIVAN_WINDOWS_DEPS AND DEFINED ENV{TOLLIVAN_WINDOWS_DEPS})
  set(TOLLIVAN_WINDOWS_DEPS "$ENV{TOLLIVAN_WINDOWS_DEPS}")
endif()
set(TOLLIVAN_WINDOWS_DEPS "${TOLLIVAN_WINDOWS_DEPS}" CACHE PATH
    "The libraries scripts/setup_windows.sh built for Windows")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TOLLIVAN_WINDOWS_DEPS)

# Libraries and headers come from mingw's own root and the built libraries, never from the
# build machine's; programs (the build's own tools) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${tollivan_triple} ${TOLLIVAN_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The runtime goes into each program, so that it starts without mingw's DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
