#include "update/updater.h"

#include <fmt/format.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <thread>

#include "common/duration.h"
#include "common/file_write.h"
#include "platform/process.h"
#include "update/transfer.h"
#include "update/updater_script.h"
#include "update/version.h"

namespace tollivan::update {

bool isSafeVersionText(std::string_view version) {
  for (char c : version) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '-' || c == '_' || c == '+';
    if (!ok) return false;
  }
  return true;
}

std::string processLogPrefix(WallTime time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm local{};
  localtime_r(&seconds, &local);
  return fmt::format("{:04}/{:02}/{:02} {:02}:{:02}:{:02} ", local.tm_year + 1900, local.tm_mon + 1,
                     local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

std::string Updater::installerPath(const std::string& version) const {
  return (std::filesystem::path(deps_.tempDir) /
          fmt::format("narveli_server_setup_{}.deb", version))
      .string();
}

std::string Updater::scriptPath(const std::string& version) const {
  return (std::filesystem::path(deps_.tempDir) / fmt::format("narveli_update_{}.sh", version))
      .string();
}

Nanos Updater::getDelayByRegion(Nanos max) {
  const SchoolPlace school = getSchoolInfoFromDB(deps_.backendDir());
  return delayForSchool(school.name, school.address, max, deps_.now().time_since_epoch());
}

void Updater::CheckForUpdate(bool applyDelay) {
  if (applyDelay) {
    const Nanos delay = getDelayByRegion(deps_.maxDelay);
    deps_.log(fmt::format("[Updater] 지역별 다운로드 대역폭 분산 지연 적용: {} 대기 중...",
                          formatDuration(delay)));
    if (!deps_.sleep(delay)) return;
  } else if (!deps_.sleep(deps_.plainDelay)) {
    return;
  }
  deps_.log(fmt::format("[Updater] 업데이트 확인 시작... (현재 버전: {})", kCurrentVersion));

  auto manifest = fetchUpdateManifest(deps_.manifestURL(), std::string(kUserAgent));
  if (!manifest) {
    const std::string& text = manifest.error().text();
    if (text.find("HTTP 503") != std::string::npos) {
      deps_.log(
          "[Updater] 업데이트 서버가 비활성화되어 있습니다 (503). 업데이트 확인을 건너뜁니다.");
    } else if (text.find("NoSuchKey") != std::string::npos ||
               text.find("HTTP 404") != std::string::npos) {
      deps_.log("[Updater] 아직 게시된 업데이트가 없습니다 (404). 업데이트 확인을 건너뜁니다.");
    } else {
      deps_.log(fmt::format("[Updater] 업데이트 매니페스트 조회 실패: {}", text));
    }
    return;
  }
  if (manifest->Version.empty() || manifest->InstallerURL.empty() ||
      manifest->ChecksumURL.empty() || !isSafeVersionText(manifest->Version)) {
    deps_.log("[Updater] 업데이트 매니페스트 형식이 올바르지 않습니다.");
    return;
  }
  if (!semverIsNewer(manifest->Version, kCurrentVersion)) return;
  deps_.log(
      fmt::format("[Updater] 새 버전 발견: {}. 자동 업데이트를 시작합니다.", manifest->Version));
  deps_.spawn([this, installer = manifest->InstallerURL, checksum = manifest->ChecksumURL,
               version = manifest->Version] { performSilentUpdate(installer, checksum, version); });
}

void Updater::scheduleNightlyUpdateCheck() {
  for (;;) {
    const WallTime now = deps_.now();
    const WallTime target = nextNightlyTarget(now);
    if (!deps_.sleep(std::chrono::duration_cast<Nanos>(target - now))) return;
    CheckForUpdate(true);
  }
}

void Updater::performSilentUpdate(const std::string& installerURL, const std::string& checksumURL,
                                  const std::string& version) {
  // The start-up check and a nightly one can both find this version; the second must not
  // write the files the first is working with.
  {
    std::lock_guard lock(mu_);
    if (!taken_.insert(version).second) return;
  }
  const std::string installer = installerPath(version);
  deps_.log(fmt::format("[Updater] 업데이트 파일 다운로드 중: {}", installerURL));
  if (Status downloaded = downloadFile(installerURL, installer, deps_.downloadTimeout);
      !downloaded) {
    deps_.log(fmt::format("[Updater] 다운로드 실패: {}", downloaded.error().text()));
    std::lock_guard lock(mu_);
    taken_.erase(version);
    return;
  }
  if (Status verified = verifyDownloadedFile(installer, checksumURL); !verified) {
    deps_.log(fmt::format("[Updater] 무결성 검증 실패: {}", verified.error().text()));
    std::error_code ignored;
    std::filesystem::remove(installer, ignored);
    std::lock_guard lock(mu_);
    taken_.erase(version);
    return;
  }
  deps_.log(fmt::format("[Updater] 다운로드 및 검증 완료. 업데이터 스크립트를 준비합니다: {}",
                        installer));

  const std::string script = scriptPath(version);
  const std::string text =
      updaterScript(deps_.pid, installer, deps_.programPath, deps_.installCommand);
  if (Status written = writeFileAtomically(script, text, 0644); !written) {
    deps_.log(fmt::format("[Updater] 스크립트 작성 실패: {}", written.error().text()));
    std::lock_guard lock(mu_);
    taken_.erase(version);
    return;
  }

  platform::ProcessSpec command;
  command.program = "/bin/sh";
  command.args = {script};
  command.output = platform::OutputMode::Discard;
  auto started = platform::Process::start(command);
  if (!started) {
    deps_.log(fmt::format("[Updater] 업데이터 스크립트 실행 실패: {}", started.error().text()));
    std::lock_guard lock(mu_);
    taken_.erase(version);
    return;
  }
  // The script outlives this program; until then, someone must collect it when it ends.
  std::thread([process = std::shared_ptr<platform::Process>(std::move(*started))] {
    (void)process->wait();
  }).detach();
  deps_.log("[Updater] 업데이터 스크립트가 시작되었습니다. 앱을 종료하고 업데이트를 진행합니다.");
  (void)deps_.sleep(deps_.quitPause);
  deps_.quit();
}

}  // namespace tollivan::update
