# The page-embedding tool of a cross build: compiled by the build machine's own compiler, so
# that it runs where the build does.
find_program(TOLLIVAN_HOST_CXX NAMES c++ g++ REQUIRED NO_CMAKE_FIND_ROOT_PATH)
set(embed_assets_command "${CMAKE_BINARY_DIR}/host/embed_assets")
add_custom_command(
  OUTPUT "${embed_assets_command}"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_BINARY_DIR}/host"
  COMMAND "${TOLLIVAN_HOST_CXX}" -std=c++20 -O2 "${PROJECT_SOURCE_DIR}/tools/embed_assets.cpp"
          -o "${embed_assets_command}"
  DEPENDS "${PROJECT_SOURCE_DIR}/tools/embed_assets.cpp"
  COMMENT "Building the page-embedding tool for the build machine")
