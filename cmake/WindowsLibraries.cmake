# The libraries of the Windows build. fmt and nlohmann-json come from the build machine's own
# Debian packages, as on Linux; only their own directories are put on the include path, never
# /usr/include itself, whose C library headers are not mingw's. The rest come from mingw's
# root (libgcrypt) and from what scripts/setup_windows.sh built (libpq, libxcrypt, GoogleTest,
# cpp-httplib's header-only form).
if(NOT TOLLIVAN_WINDOWS_DEPS OR NOT EXISTS "${TOLLIVAN_WINDOWS_DEPS}/complete")
  message(FATAL_ERROR "The Windows libraries are missing: run scripts/setup_windows.sh and "
                      "configure with -DTOLLIVAN_WINDOWS_DEPS=<the directory it prints>")
endif()

# mingw's linker leaves weak definitions unresolved; the Windows build has no test builds
# that replace one (src/common/replaceable.h).
add_compile_definitions(TOLLIVAN_REPLACEABLE=)

set(tollivan_debian_headers "${CMAKE_BINARY_DIR}/debian-headers")
file(MAKE_DIRECTORY "${tollivan_debian_headers}")
foreach(entry nlohmann fmt)
  if(NOT EXISTS "/usr/include/${entry}")
    message(FATAL_ERROR "/usr/include/${entry} is missing: run scripts/setup_windows.sh")
  endif()
  file(CREATE_LINK "/usr/include/${entry}" "${tollivan_debian_headers}/${entry}" SYMBOLIC)
endforeach()

add_library(fmt::fmt INTERFACE IMPORTED)
target_include_directories(fmt::fmt SYSTEM INTERFACE "${tollivan_debian_headers}")
target_compile_definitions(fmt::fmt INTERFACE FMT_HEADER_ONLY)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE
                           "${tollivan_debian_headers}")
# The loopback server serves plain HTTP on 127.0.0.1: no OpenSSL, no compression.
set(deps "${TOLLIVAN_WINDOWS_DEPS}")
add_library(tollivan_httplib INTERFACE)
target_include_directories(tollivan_httplib SYSTEM INTERFACE "${deps}/include")
target_link_libraries(tollivan_httplib INTERFACE ws2_32 crypt32)
add_library(tollivan_libpq INTERFACE)
target_include_directories(tollivan_libpq SYSTEM INTERFACE "${deps}/include")
target_link_libraries(tollivan_libpq INTERFACE
  "${deps}/lib/libpq.a" "${deps}/lib/libpgcommon_shlib.a" "${deps}/lib/libpgport_shlib.a"
  secur32 ws2_32 shell32 advapi32)
add_library(tollivan_libcrypt INTERFACE)
target_include_directories(tollivan_libcrypt SYSTEM INTERFACE "${deps}/include")
target_link_libraries(tollivan_libcrypt INTERFACE "${deps}/lib/libcrypt.a")

find_library(TOLLIVAN_GCRYPT NAMES libgcrypt.a REQUIRED)
find_library(TOLLIVAN_GPG_ERROR NAMES libgpg-error.a REQUIRED)
add_library(tollivan_gcrypt INTERFACE)
target_link_libraries(tollivan_gcrypt INTERFACE "${TOLLIVAN_GCRYPT}" "${TOLLIVAN_GPG_ERROR}"
  ws2_32 advapi32)
