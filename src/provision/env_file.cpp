#include <fmt/format.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "common/file_write.h"
#include "provision/env_file.h"
#include "provision/env_template.h"

namespace tollivan {

namespace {

struct GeneratedSecret {
  std::string_view key;
  std::string value;
};

// Draws a value for each listed secret before anything is written, so that a failing random
// source leaves the disk exactly as it was.
Result<std::vector<GeneratedSecret>> generateSecrets(const std::vector<EnvSecret>& wanted) {
  std::vector<GeneratedSecret> out;
  out.reserve(wanted.size());
  for (const EnvSecret& secret : wanted) {
    auto value = secret.generate();
    if (!value) return Error::wrap(fmt::format("generate {} failed", secret.key), value.error());
    out.push_back({secret.key, std::move(*value)});
  }
  return out;
}

// The whole file is replaced atomically rather than rewritten in place: a truncated .env
// would look incomplete at the next start, which would then draw a new AES_MASTER_KEY and
// leave every encrypted record unreadable.
Status writeEnv(const std::string& path, std::string_view text) {
  return writeFileAtomically(path, text, 0644);
}

Status createEnv(const LogSink& log, const std::filesystem::path& dir, const std::string& envPath) {
  log("📝 [DASHBOARD] 로컬 설정 파일(.env)이 존재하지 않아 자동 프로비저닝을 시작합니다...");

  auto tmpl = readWholeFile((dir / ".env.example").string());
  if (!tmpl) {
    log(fmt::format("❌ [DASHBOARD] 설정 템플릿(.env.example) 읽기 실패: {}", tmpl.error().text()));
    return Error::wrap("read .env.example failed", tmpl.error());
  }

  const auto& table = envSecrets();
  auto secrets = generateSecrets({table.begin(), table.end()});
  if (!secrets) return secrets.error();

  // A key the template lacks is not added here; the completion path adds it next start.
  std::string text = std::move(*tmpl);
  for (const GeneratedSecret& s : *secrets) text = replaceEnvPlaceholder(text, s.key, s.value);

  if (Status written = writeEnv(envPath, text); !written) {
    log(fmt::format("❌ [DASHBOARD] 설정 파일(.env) 작성 실패: {}", written.error().text()));
    return Error::wrap("write new .env failed", written.error());
  }
  log("✅ [DASHBOARD] 로컬 설정 파일(.env) 자동 프로비저닝 완료 (기기 전용 고유 암호화 키 생성됨)");
  return ok();
}

Status completeEnv(const LogSink& log, const std::string& envPath) {
  auto existing = readWholeFile(envPath);
  if (!existing) {
    log(fmt::format("❌ [DASHBOARD] 기존 설정 파일(.env) 읽기 실패: {}", existing.error().text()));
    return Error::wrap("read existing .env failed", existing.error());
  }
  std::string text = std::move(*existing);

  std::vector<EnvSecret> missing;
  for (const EnvSecret& secret : envSecrets()) {
    if (!envHasKey(text, secret.key)) missing.push_back(secret);
  }
  // A complete file is left untouched: not even its modification time changes.
  if (missing.empty()) return ok();

  auto secrets = generateSecrets(missing);
  if (!secrets) return secrets.error();

  // Lines already there are never changed: existing values stay, whatever they are.
  for (const GeneratedSecret& s : *secrets) {
    if (!text.empty() && !text.ends_with('\n')) text += '\n';
    text += fmt::format("{}={}\n", s.key, s.value);
    log(fmt::format("📝 [DASHBOARD] 누락된 필수 설정 변수({})를 감지하여 추가합니다.", s.key));
  }

  if (Status written = writeEnv(envPath, text); !written) {
    log(fmt::format("❌ [DASHBOARD] 기존 설정 파일(.env) 업데이트 실패: {}",
                    written.error().text()));
    return Error::wrap("write updated .env failed", written.error());
  }
  log("✅ [DASHBOARD] 기존 로컬 설정 파일(.env)이 정상적으로 업데이트되었습니다.");
  return ok();
}

}  // namespace

}  // namespace tollivan

namespace tollivan::provision {

Status EnvFile::ensure() {
  std::lock_guard lock(mu_);
  return ensureLocked();
}

Status EnvFile::ensureExists() {
  std::lock_guard lock(mu_);
  std::error_code ec;
  if (std::filesystem::exists(std::filesystem::path(backendDir_()) / ".env", ec)) return ok();
  return ensureLocked();
}

Status EnvFile::ensureLocked() {
  const std::filesystem::path dir(backendDir_());
  const std::string envPath = (dir / ".env").string();
  // Any .env whose status can be read is an existing file to complete; everything else
  // (absent, or unexaminable) gets a fresh one from the template.
  std::error_code ec;
  const auto status = std::filesystem::status(envPath, ec);
  if (ec || !std::filesystem::exists(status)) return createEnv(log_, dir, envPath);
  return completeEnv(log_, envPath);
}

}  // namespace tollivan::provision
