# The core's Windows parts: the OS's facilities, the crypto libraries (libgcrypt, and the
# system's crypt32 for Base64 and key files) and WinHTTP. Included from src/CMakeLists.txt.
target_sources(tollivan_core PRIVATE
  crypto/gcrypt/aes_gcm_gcrypt.cpp
  crypto/gcrypt/ed25519_gcrypt.cpp
  crypto/gcrypt/gcrypt_ready.cpp
  crypto/gcrypt/random_bytes_gcrypt.cpp
  crypto/gcrypt/sha256_gcrypt.cpp
  crypto/windows/base64_codec_crypt32.cpp
  crypto/windows/ed25519_key_crypt32.cpp
  crypto/windows/secure_memory_windows.cpp
  platform/windows/allocator_windows.cpp
  platform/windows/app_dirs_windows.cpp
  platform/windows/autostart_windows.cpp
  platform/windows/calendar_windows.cpp
  platform/windows/command_line_windows.cpp
  platform/windows/edge_window.cpp
  platform/windows/environment_windows.cpp
  platform/windows/external_url_windows.cpp
  platform/windows/file_access_windows.cpp
  platform/windows/file_head_windows.cpp
  platform/windows/file_io_windows.cpp
  platform/windows/file_write_windows.cpp
  platform/windows/held_file_windows.cpp
  db/open_session_windows.cpp
  platform/windows/instance_lock_windows.cpp
  platform/windows/loopback_socket_windows.cpp
  platform/windows/net_windows.cpp
  platform/windows/private_copy_windows.cpp
  platform/windows/proc_tree_windows.cpp
  platform/windows/process_facts_windows.cpp
  platform/windows/process_image_windows.cpp
  platform/windows/process_table_windows.cpp
  platform/windows/process_windows.cpp
  platform/windows/program_places_windows.cpp
  provision/local_infra_places_windows.cpp
  platform/windows/single_instance_windows.cpp
  platform/windows/sleep_inhibitor_windows.cpp
  platform/windows/tcp_table_windows.cpp
  platform/windows/termination_windows.cpp
  platform/windows/tray_windows.cpp
  platform/windows/wide_text_windows.cpp
  school/http_client_winhttp.cpp
  update/install_flow_windows.cpp
)
# The installation: the PowerShell script, run from its installed copy.
target_sources(tollivan_core PRIVATE provision/infra_run_windows.cpp)
# What the installation script checks its downloads against. Scoop's own address serves its
# newest installer, whose digest changes with it: a publisher pins an address of one version
# of it (a commit's) with that version's digest, and the PostgreSQL installer's digest, when
# building a release. Without a digest the script downloads and runs nothing of that kind.
set(TOLLIVAN_SCOOP_INSTALLER_URL "https://get.scoop.sh" CACHE STRING
    "Where the Windows installation script fetches Scoop's installer")
set(TOLLIVAN_SCOOP_INSTALLER_SHA256 "" CACHE STRING "The SHA-256 of Scoop's installer script")
set(TOLLIVAN_PG_INSTALLER_SHA256 "" CACHE STRING
    "The SHA-256 of postgresql-15.6-1-windows-x64.exe")
set_property(SOURCE provision/infra_run_windows.cpp APPEND PROPERTY COMPILE_DEFINITIONS
  TOLLIVAN_SCOOP_INSTALLER_URL="${TOLLIVAN_SCOOP_INSTALLER_URL}"
  TOLLIVAN_SCOOP_INSTALLER_SHA256="${TOLLIVAN_SCOOP_INSTALLER_SHA256}"
  TOLLIVAN_PG_INSTALLER_SHA256="${TOLLIVAN_PG_INSTALLER_SHA256}")
# Windows 10 is the oldest the program runs on.
target_compile_definitions(tollivan_core PUBLIC _WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE
                                                WIN32_LEAN_AND_MEAN NOMINMAX)
target_link_libraries(tollivan_core PUBLIC tollivan_libpq tollivan_libcrypt)
target_link_libraries(tollivan_core PRIVATE tollivan_gcrypt winhttp shlwapi crypt32 ws2_32 ole32
                                            shell32 powrprof iphlpapi)
