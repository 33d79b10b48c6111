/*
 * Finds a newer version, fetches and checks its package, hands it to the platform's installation,
 * and after a restart settles how that update ended. A check waits first, then filters the
 * manifest by form, version and recent failures before it spawns the installation task. That task
 * takes the package through signature, name, version and checksum, in this order, before install
 * sees it. Checks and tasks share the set of versions in progress, guarded by a mutex, and the
 * list of failed versions. The pending mark on disk links the run that installs with the run that
 * follows.
 */
#include "update/updater.h"

#include <fmt/format.h>

#include <cstdio>
#include <ctime>
#include <filesystem>

#include "common/duration.h"
#include "common/program_version.h"
#include "platform/calendar.h"
#include "update/signature.h"
#include "update/version.h"

namespace tollivan::update {

std::string debianVersion(std::string_view manifestVersion) {
  if (manifestVersion.starts_with('v')) manifestVersion.remove_prefix(1);
  return std::string(manifestVersion);
}

// Letters, digits and ". - _ +" pass; a slash, space or quote does not, since the text becomes
// part of file names. Empty text passes too, so the caller tests for it separately.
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
  const std::tm local = platform::localCalendar(seconds);
  // tm_year counts from 1900 and tm_mon from 0, so 125 and 2 print as 2025/03.
  return fmt::format("{:04}/{:02}/{:02} {:02}:{:02}:{:02} ", local.tm_year + 1900, local.tm_mon + 1,
                     local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

// The marks and the failure list take their directory from deps_, as the parameter has been moved
// from by then. This relies on deps_ being declared before them in the class.
Updater::Updater(UpdaterDeps deps)
    : deps_(std::move(deps)),
      marks_(deps_.stateDir),
      failed_((std::filesystem::path(deps_.stateDir) / "failed-updates.json").string()) {}

TransferPolicy Updater::policy() const {
  return TransferPolicy{.secureOnly = true, .caFile = deps_.trust.caFile};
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
  deps_.log(fmt::format("[Updater] 업데이트 확인 시작... (현재 버전: {})", programVersion()));

  auto manifest = fetchUpdateManifest(deps_.manifestURL(), programUserAgent(),
                                      std::chrono::seconds(15), policy());
  if (!manifest) {
    // The case is chosen by searching the error text, which holds both the status and the answer's
    // body. The wording in fetchUpdateManifest must therefore stay in step with these strings.
    // "NoSuchKey" can only come from a body, and counts as nothing published whatever the status
    // was.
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
  if (!semverIsNewer(manifest->Version, programVersion())) return;
  if (failed_.failedRecently(manifest->Version, deps_.now())) {
    deps_.log(
        fmt::format("[Updater] {}은(는) 24시간 안에 설치하지 못한 버전이라 이번에는 건너뜁니다.",
                    manifest->Version));
    return;
  }
  deps_.log(
      fmt::format("[Updater] 새 버전 발견: {}. 자동 업데이트를 시작합니다.", manifest->Version));
  // The task gets its own copy of the manifest, because the local one ends with this call. It also
  // holds a bare pointer to this updater, which must outlive it.
  deps_.spawn([this, found = *manifest] { performSilentUpdate(found); });
}

void Updater::scheduleNightlyUpdateCheck() {
  for (;;) {
    const WallTime now = deps_.now();
    const WallTime target = nextNightlyTarget(now);
    // The target is worked out afresh on each pass, after the previous check and its delay are
    // over. CheckForUpdate does not report a sleep that was cut short, so it is this sleep
    // returning false that ends the loop.
    if (!deps_.sleep(std::chrono::duration_cast<Nanos>(target - now))) return;
    CheckForUpdate(true);
  }
}

// Each path of performSilentUpdate that took the version must come through here, or this run of
// the program would never take it up again.
void Updater::release(const std::string& version) {
  std::lock_guard lock(mu_);
  taken_.erase(version);
}

void Updater::recordFailure(const std::string& version) {
  if (Status recorded = failed_.record(version, deps_.now()); !recorded) {
    deps_.log(
        fmt::format("[Updater] 실패한 버전을 기록하지 못했습니다: {}", recorded.error().text()));
    return;
  }
  deps_.log(
      fmt::format("[Updater] {}을(를) 실패한 버전으로 기록했습니다. 24시간 동안 다시 "
                  "시도하지 않습니다.",
                  version));
}

Status Updater::checkPackage(const PrivateDownload& download, const UpdateManifest& manifest) {
  if (manifest.Signature.empty()) return fail("매니페스트에 서명이 없습니다");
  auto digest = download.sha256();
  if (!digest) return digest.error();
  // Works on a copy, so keys from the directory count for this check only and the directory is
  // read anew for the next one.
  std::vector<PublicKey> keys = deps_.trust.keys;
  if (!deps_.trust.keyDirectory.empty()) {
    for (const PublicKey& key : keysFromProtectedDirectory(deps_.trust.keyDirectory))
      keys.push_back(key);
  }
  // The signature covers the name and version the manifest promises and the bytes that
  // came; only a package it holds for is handed to a tool that parses it.
  if (Status signedBy = verifySignature(
          signedUpdateText(kUpdatePackageName, debianVersion(manifest.Version), *digest),
          manifest.Signature, keys);
      !signedBy)
    return signedBy;
  auto fields = packageFields(download, manifest);
  if (!fields) return fail("패키지를 읽을 수 없습니다: " + fields.error().text());
  if (fields->name != kUpdatePackageName)
    return fail(fmt::format("패키지 이름이 tollivan이 아닙니다: {}", fields->name));
  // The manifest must carry the leading "v": package version 1.0.15 matches "v1.0.15", while a
  // manifest saying "1.0.15" is refused here even though both forms give the same signed text.
  if ("v" + fields->version != manifest.Version)
    return fail(fmt::format("패키지 버전({})이 매니페스트 버전({})과 다릅니다", fields->version,
                            manifest.Version));
  return ok();
}

void Updater::performSilentUpdate(const UpdateManifest& manifest) {
  const std::string& version = manifest.Version;
  // The start-up check and a nightly one can both find this version; the second must not
  // start a second installation of it.
  {
    // The lock covers the insertion alone, so the long download and installation run without it
    // and other versions are not held up.
    std::lock_guard lock(mu_);
    if (!taken_.insert(version).second) return;
  }
  deps_.log(fmt::format("[Updater] 업데이트 파일 다운로드 중: {}", manifest.InstallerURL));
  auto download =
      PrivateDownload::fetch(manifest.InstallerURL, deps_.tempDir, packageFileName(version),
                             deps_.downloadTimeout, policy(), kMaxUpdateBytes);
  if (!download) {
    // A failed download is not recorded as a failed version, so the next check may try it again at
    // once.
    deps_.log(fmt::format("[Updater] 다운로드 실패: {}", download.error().text()));
    release(version);
    return;
  }
  // A refused package goes with the download's directory when `download` does.
  if (Status signedOk = checkPackage(*download, manifest); !signedOk) {
    deps_.log(fmt::format("[Updater] 서명 검증 실패: {}", signedOk.error().text()));
    // Recorded before the version is released, so that a check coming after the release already
    // finds the failure.
    recordFailure(version);
    release(version);
    return;
  }
  if (Status verified = verifyChecksum(*download, manifest.ChecksumURL, policy()); !verified) {
    deps_.log(fmt::format("[Updater] 무결성 검증 실패: {}", verified.error().text()));
    recordFailure(version);
    release(version);
    return;
  }
  deps_.log(fmt::format("[Updater] 다운로드 및 검증 완료. 설치 도우미로 업데이트를 설치합니다: {}",
                        download->path()));
  install(std::move(*download), manifest);
  release(version);
}

void Updater::resumeAfterUpdate() {
  const std::optional<PendingUpdate> pending = marks_.readPending();
  if (!pending) return;
  const std::string current(programVersion());
  if (pending->version == current) {
    deps_.log(fmt::format("[Updater] 새 버전 {}(으)로 다시 시작했습니다.", current));
    deps_.dashboardLog(fmt::format("✅ [DASHBOARD] 새 버전 {}(으)로 업데이트되었습니다.", current));
    // A steady clock keeps the deadline in place when the wall clock is set during the wait.
    const auto deadline = std::chrono::steady_clock::now() + deps_.healthTimeout;
    for (;;) {
      // The answered flag is set from outside through noteBridgeAnswered while this loop polls it.
      // The server is waited for only if it ran before the update.
      if (bridgeAnswered_ && (!pending->serverWasRunning || deps_.serverRunning())) {
        if (Status marked = marks_.writeHealthy(current); !marked) {
          deps_.log(fmt::format("[Updater] 정상 동작 표시를 남기지 못했습니다: {}",
                                marked.error().text()));
        } else {
          deps_.log("[Updater] 새 버전이 정상적으로 동작합니다.");
        }
        break;
      }
      // Reached after the health test, so even a zero timeout gets one look. Whether time runs out
      // or the program is ending, no healthy mark is written.
      if (std::chrono::steady_clock::now() >= deadline || !deps_.sleep(deps_.pollInterval)) {
        deps_.log("[Updater] 새 버전이 제한 시간 안에 정상 동작을 확인하지 못했습니다.");
        break;
      }
    }
    // Removed whatever the outcome, so a later start of this version does not announce the update
    // again.
    marks_.removePending();
    return;
  }
  // An older program after an update: the helper has ended (the watch starts this program
  // only then), or the installation is still under way and its outcome is not ours to read.
  const std::optional<int> code = marks_.helperCode(pending->version);
  // The pending mark stays, so a later start can still read the helper's status.
  if (!code) return;
  if (*code == kHelperRolledBack) {
    deps_.log(fmt::format("[Updater] {}이(가) 정상적으로 시작되지 않아 {}(으)로 되돌렸습니다.",
                          pending->version, current));
    deps_.dashboardLog(fmt::format(
        "⚠️ [DASHBOARD] 업데이트 {}이(가) 정상적으로 시작되지 않아 이전 "
        "버전({})으로 "
        "되돌렸습니다.",
        pending->version, current));
    recordFailure(pending->version);
  } else if (*code != 0) {
    recordFailure(pending->version);
  }
  marks_.removePending();
}

}  // namespace tollivan::update
