#include <fmt/format.h>

#include "platform/private_copy.h"
#include "platform/process.h"
#include "update/package_fields.h"
#include "update/sentinel.h"
#include "update/updater.h"

// The Linux side of the update: a Debian package, installed by the root helper under a watch
// while the program runs on, then the restart in place as the new version.
namespace tollivan::update {

std::string Updater::packageFileName(const std::string& version) {
  return fmt::format("narveli_server_setup_{}.deb", version);
}

Result<PackageFields> Updater::packageFields(const PrivateDownload& download,
                                             const UpdateManifest&) const {
  return readPackageFields(download.fd());
}

void Updater::install(PrivateDownload download, const UpdateManifest& manifest) {
  const std::string& version = manifest.Version;
  const std::string& helper = deps_.trust.installHelper;
  // pkexec runs only what root owns and guards; root itself runs the helper directly.
  if (helper.empty() || (!deps_.runsAsRoot && !platform::ownedByRootAndProtected(helper))) {
    deps_.log(fmt::format("[Updater] 업데이트 설치 도우미가 설치되어 있지 않습니다: {}", helper));
    return;
  }
  SentinelPlan plan;
  plan.stateDir = deps_.stateDir;
  plan.version = version;
  plan.programPid = deps_.pid;
  if (!deps_.runsAsRoot) plan.helperCommand.push_back("pkexec");
  plan.helperCommand.insert(plan.helperCommand.end(),
                            {helper, "install", download.path(), std::string(kUpdatePackageName),
                             debianVersion(version), manifest.Signature, deps_.stateDir});
  plan.program = deps_.programPath;
  plan.programArgs = deps_.programArgs;

  marks_.clearHelperFiles(version);
  if (Status written = marks_.writePending({version, deps_.serverRunning()}); !written) {
    deps_.log(fmt::format("[Updater] 스크립트 작성 실패: {}", written.error().text()));
    return;
  }
  platform::ProcessSpec watch;
  watch.program = deps_.programPath;
  watch.args = {"--update-sentinel"};
  for (std::string& arg : sentinelArguments(plan)) watch.args.push_back(std::move(arg));
  // The program the watch may start in the end writes where this one writes.
  watch.output = platform::OutputMode::Inherit;
  auto started = platform::Process::start(watch);
  Status detached = started ? (*started)->wait() : Status(started.error());
  if (!detached) {
    deps_.log(fmt::format("[Updater] 업데이터 스크립트 실행 실패: {}", detached.error().text()));
    marks_.removePending();
    return;
  }
  deps_.log("[Updater] 설치 도우미가 시작되었습니다. 서버는 설치 중에도 계속 실행됩니다.");

  const auto deadline = std::chrono::steady_clock::now() + deps_.installTimeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (marks_.helperInstalled(version)) {
      deps_.log(fmt::format("[Updater] {} 설치 완료. 새 버전으로 다시 시작합니다.", version));
      // The helper works from its own copy; nothing would remove the download after the
      // restart.
      { PrivateDownload installed = std::move(download); }
      Status restarted = deps_.restartProgram();
      // Only a failed restart comes back here; the helper undoes the update when the new
      // version does not report itself healthy.
      deps_.log(fmt::format("[Updater] 새 버전을 시작하지 못했습니다: {}",
                            restarted ? "restart refused" : restarted.error().text()));
      return;
    }
    if (auto code = marks_.helperCode(version)) {
      const std::string complaint = marks_.helperComplaint(version);
      if (*code == kHelperRefused) {
        deps_.log(fmt::format("[Updater] 서명 검증 실패: {}", complaint));
      } else {
        deps_.log(fmt::format("[Updater] 업데이트 설치 실패 (exit {}): {}", *code, complaint));
      }
      marks_.removePending();
      recordFailure(version);
      return;
    }
    if (!deps_.sleep(deps_.pollInterval)) return;
  }
  deps_.log("[Updater] 업데이트 설치가 제한 시간 안에 끝나지 않았습니다.");
}

}  // namespace tollivan::update
