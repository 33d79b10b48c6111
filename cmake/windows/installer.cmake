# The Windows installer, build/windows/tollivan-setup-<version>.exe (NSIS), made by the build's
# default target: tollivan.exe stripped of its debug information and signed, the installation
# script beside it, a Start-menu shortcut and a signed uninstaller, for the user who runs it.
# scripts/sign_windows.sh signs with the publisher's certificate (TOLLIVAN_WINDOWS_SIGNING_DIR)
# or with a test certificate made once outside the clone. Included from the top CMakeLists.txt.
find_program(TOLLIVAN_MAKENSIS makensis REQUIRED)
find_program(TOLLIVAN_OSSLSIGNCODE osslsigncode REQUIRED)
find_program(TOLLIVAN_STRIP ${tollivan_triple}-strip x86_64-w64-mingw32-strip REQUIRED)

set(tollivan_sign "${PROJECT_SOURCE_DIR}/scripts/sign_windows.sh")
set(tollivan_installer_stage "${CMAKE_BINARY_DIR}/installer")
set(tollivan_installer "${CMAKE_BINARY_DIR}/tollivan-setup-${TOLLIVAN_VERSION}.exe")

# The installed copy: the built one keeps its symbols for debugging.
add_custom_command(
  OUTPUT "${tollivan_installer_stage}/tollivan.exe"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${tollivan_installer_stage}"
  COMMAND "${TOLLIVAN_STRIP}" -o "${tollivan_installer_stage}/tollivan.exe" $<TARGET_FILE:tollivan>
  COMMAND "${tollivan_sign}" "${tollivan_installer_stage}/tollivan.exe"
  DEPENDS tollivan "${tollivan_sign}"
  COMMENT "Stripping and signing tollivan.exe for the installer")

add_custom_command(
  OUTPUT "${tollivan_installer}"
  COMMAND "${TOLLIVAN_MAKENSIS}" -V2 -INPUTCHARSET UTF8 "-DVERSION=${TOLLIVAN_VERSION}"
          "-DSTAGE=${tollivan_installer_stage}" "-DSOURCE=${PROJECT_SOURCE_DIR}"
          "-DOUTFILE=${tollivan_installer}" "-DSIGN=${tollivan_sign}"
          "${PROJECT_SOURCE_DIR}/packaging/windows/tollivan.nsi"
  COMMAND "${tollivan_sign}" "${tollivan_installer}"
  DEPENDS "${tollivan_installer_stage}/tollivan.exe" "${tollivan_sign}"
          "${PROJECT_SOURCE_DIR}/packaging/windows/tollivan.nsi"
          "${PROJECT_SOURCE_DIR}/src/provision/setup_narveli_infra.ps1"
          "${PROJECT_SOURCE_DIR}/assets/icon/tollivan.ico"
  COMMENT "Making and signing the installer tollivan-setup-${TOLLIVAN_VERSION}.exe")
add_custom_target(tollivan_installer ALL DEPENDS "${tollivan_installer}")
