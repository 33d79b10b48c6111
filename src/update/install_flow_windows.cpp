#include <windows.h>

#include <fmt/format.h>

#include <filesystem>
#include <vector>

#include "platform/app_dirs.h"
#include "platform/file_io.h"
#include "platform/file_write.h"
#include "platform/process.h"
#include "platform/windows/command_line.h"
#include "platform/windows/wide_text.h"
#include "update/install_flow_windows.h"
#include "update/installer_image.h"
#include "update/updater.h"
#include "update/updater_script.h"

// The Windows side of the update: the signed installer (tollivan-setup-<version>.exe, per
// user, no elevation), run by an updater script once the program has ended, since Windows
// keeps a running program's file locked. The script saves the installation, installs, starts
// the new version and waits for its health mark; without one it restores the saved
// installation, writes the code the restored program reads, and starts it.
namespace tollivan::update {

namespace {

namespace fs = std::filesystem;
using platform::windows::narrow;
using platform::windows::widen;

std::string join(const std::string& dir, const std::string& name) {
  return narrow((fs::path(widen(dir)) / widen(name)).native());
}

// The checked bytes, from the open download, into a file of the state directory that stays
// after the program has ended.
Status copyOut(int fd, const std::string& path) {
  platform::removeFile(path);
  auto out = platform::createExclusively(path, 0600);
  if (!out) return out.error();
  std::vector<char> buffer(1 << 16);
  std::uint64_t offset = 0;
  Status result = ok();
  for (;;) {
    auto n = platform::readAt(fd, buffer.data(), buffer.size(), offset);
    if (!n) {
      result = fail("read the installer: " + n.error().text());
      break;
    }
    if (*n == 0) break;
    if (Status written = platform::writeAll(*out, std::string_view(buffer.data(), *n)); !written) {
      result = Error::wrap(path, written.error());
      break;
    }
    offset += *n;
  }
  platform::closeFile(*out);
  if (!result) platform::removeFile(path);
  return result;
}

std::string systemPowershell() {
  wchar_t dir[MAX_PATH];
  const UINT length = GetSystemDirectoryW(dir, MAX_PATH);
  const std::wstring system = length > 0 && length < MAX_PATH
                                  ? std::wstring(dir, length)
                                  : std::wstring(L"C:\\Windows\\System32");
  return narrow((fs::path(system) / L"WindowsPowerShell" / L"v1.0" / L"powershell.exe").native());
}

// The program's arguments as the tail of a command line, which Start-Process passes on as it
// is.
std::string argumentTail(const std::vector<std::string>& args) {
  std::string tail;
  for (const std::string& arg : args) {
    if (!tail.empty()) tail += ' ';
    tail += platform::windows::quoteArgument(arg);
  }
  return tail;
}

}  // namespace

platform::ProcessSpec updaterScriptCommand(const std::string& script) {
  platform::ProcessSpec command;
  command.program = systemPowershell();
  command.args = {"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-File", script};
  command.output = platform::OutputMode::Discard;
  command.hidden = true;
  command.ownSession = true;
  return command;
}

Result<std::string> writeUpdaterScript(const std::string& stateDir, const std::string& version,
                                       const std::string& text) {
  if (!isSafeVersionText(version) || version.empty())
    return fail("updater script: the version is not safe text: " + version);
  if (Status made = platform::makePrivateDirectory(stateDir); !made) return made.error();
  const std::string path = join(stateDir, "update-" + version + ".ps1");
  if (Status written = writeFileAtomically(path, "\xEF\xBB\xBF" + text, 0600); !written)
    return written.error();
  return path;
}

std::string Updater::packageFileName(const std::string& version) {
  return fmt::format("narveli_server_setup_{}.exe", version);
}

// An installer carries no name or version that the program could read without running it:
// what is signed is "tollivan", the manifest's version and the file's digest, so the signature
// ties this file to that version. What can be checked of the file itself is checked here.
Result<PackageFields> Updater::packageFields(const PrivateDownload& download,
                                             const UpdateManifest& manifest) const {
  if (Status image = checkInstallerImage(download.fd()); !image) return image.error();
  std::string version = manifest.Version;
  if (version.starts_with('v')) version.erase(0, 1);
  return PackageFields{"tollivan", version};
}

void Updater::install(PrivateDownload download, const UpdateManifest& manifest) {
  const std::string& version = manifest.Version;
  const fs::path program(widen(deps_.programPath));
  const fs::path installDir = program.parent_path();
  // Only an installation the installer made is replaced (its uninstaller beside the program):
  // a program run from elsewhere would have that folder copied aside and overwritten.
  std::error_code ec;
  if (deps_.programPath.empty() || !fs::is_regular_file(installDir / L"uninstall.exe", ec)) {
    deps_.log(fmt::format(
        "[Updater] 설치 프로그램으로 설치된 프로그램이 아니라 업데이트를 설치하지 않습니다: {}",
        deps_.programPath));
    return;
  }
  if (Status made = platform::makePrivateDirectory(deps_.stateDir); !made) {
    deps_.log(fmt::format("[Updater] 스크립트 작성 실패: {}", made.error().text()));
    return;
  }
  const std::string installer = join(deps_.stateDir, "update-" + version + "-setup.exe");
  if (Status copied = copyOut(download.fd(), installer); !copied) {
    deps_.log(fmt::format("[Updater] 스크립트 작성 실패: {}", copied.error().text()));
    return;
  }
  UpdaterScriptPlan plan;
  plan.version = version;
  plan.programPid = deps_.pid;
  plan.programStart = platform::processStartTicks(deps_.pid).value_or(0);
  plan.installer = installer;
  plan.installDir = narrow(installDir.native());
  plan.backupDir = join(deps_.stateDir, "update-saved-installation");
  plan.program = deps_.programPath;
  plan.programArgs = argumentTail(deps_.programArgs);
  plan.logFile = join(deps_.stateDir, "update-" + version + ".log");
  plan.healthyMark = marks_.healthyPath();
  plan.outFile = marks_.helperOutPath(version);
  plan.codeFile = marks_.helperCodePath(version);
  auto text = updaterScript(plan);
  auto script =
      text ? writeUpdaterScript(deps_.stateDir, version, *text) : Result<std::string>(text.error());
  if (!script) {
    deps_.log(fmt::format("[Updater] 스크립트 작성 실패: {}", script.error().text()));
    platform::removeFile(installer);
    return;
  }
  marks_.clearHelperFiles(version);
  if (Status written = marks_.writePending({version, deps_.serverRunning()}); !written) {
    deps_.log(fmt::format("[Updater] 스크립트 작성 실패: {}", written.error().text()));
    return;
  }
  auto started = platform::Process::start(updaterScriptCommand(*script));
  if (!started) {
    deps_.log(fmt::format("[Updater] 업데이터 스크립트 실행 실패: {}", started.error().text()));
    marks_.removePending();
    return;
  }
  (*started)->release();
  deps_.log("[Updater] 업데이터 스크립트가 시작되었습니다. 앱을 종료하고 업데이트를 진행합니다.");
  // The script waits for this process to end; the server runs on, as after a restart.
  (void)deps_.sleep(std::chrono::milliseconds(500));
  deps_.quitProgram();
}

}  // namespace tollivan::update
