#include <fmt/format.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "common/env_settings.h"
#include "common/random.h"
#include "platform/file_write.h"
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

// A new .env holds the database password and every key of the backend: its owner alone may
// read it.
constexpr unsigned kNewEnvMode = 0600;

// The whole file is replaced atomically rather than rewritten in place: a truncated .env
// would look incomplete at the next start, which would then draw a new AES_MASTER_KEY and
// leave every encrypted record unreadable.
Status writeEnv(const std::string& path, std::string_view text, unsigned mode) {
  return writeFileAtomically(path, text, mode);
}

// The permission bits of the file at `path`. The replacement takes them over, so completing
// a file never opens it to anyone it was closed to; an unreadable mode counts as private.
unsigned currentMode(const std::string& path) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (ec) return kNewEnvMode;
  return static_cast<unsigned>(status.permissions() & std::filesystem::perms::mask);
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

  if (Status written = writeEnv(envPath, text, kNewEnvMode); !written) {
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

  if (Status written = writeEnv(envPath, text, currentMode(envPath)); !written) {
    log(fmt::format("❌ [DASHBOARD] 기존 설정 파일(.env) 업데이트 실패: {}",
                    written.error().text()));
    return Error::wrap("write updated .env failed", written.error());
  }
  log("✅ [DASHBOARD] 기존 로컬 설정 파일(.env)이 정상적으로 업데이트되었습니다.");
  return ok();
}

constexpr std::string_view kPasswordKey = "DB_PASSWORD";
constexpr std::size_t kPasswordLength = 32;

std::string passwordOf(std::string_view envText) {
  const EnvSettings settings = parseEnvSettings(envText);
  const auto it = settings.find(kPasswordKey);
  return it == settings.end() ? std::string() : it->second;
}

// `text` with DB_PASSWORD set to `value`, or nullopt when the database layer would still read
// another value from it (a line the replacement does not recognise, such as an indented one).
std::optional<std::string> withPassword(std::string_view text, std::string_view value) {
  std::string replaced = replaceEnvPlaceholder(text, kPasswordKey, value);
  if (passwordOf(replaced) != value) return std::nullopt;
  return replaced;
}

}  // namespace

}  // namespace tollivan

namespace tollivan::provision {

Result<std::optional<EnvFile::RenewedPassword>> EnvFile::renewDatabasePassword() {
  std::lock_guard lock(mu_);
  const std::filesystem::path dir(backendDir_());
  const std::string envPath = (dir / ".env").string();
  auto text = readWholeFile(envPath);
  if (!text) return Error::wrap("read existing .env failed", text.error());
  auto tmpl = readWholeFile((dir / ".env.example").string());
  if (!tmpl) return std::optional<RenewedPassword>();

  RenewedPassword renewed{passwordOf(*text), ""};
  if (renewed.previous.empty() || renewed.previous != passwordOf(*tmpl)) {
    return std::optional<RenewedPassword>();
  }
  auto fresh = randString(kPasswordLength);
  if (!fresh) return Error::wrap("generate DB_PASSWORD failed", fresh.error());
  const auto updated = withPassword(*text, *fresh);
  if (!updated) return std::optional<RenewedPassword>();
  if (Status written = writeEnv(envPath, *updated, currentMode(envPath)); !written) {
    return Error::wrap("write updated .env failed", written.error());
  }
  renewed.current = std::move(*fresh);
  return std::optional<RenewedPassword>(std::move(renewed));
}

Status EnvFile::restoreDatabasePassword(const RenewedPassword& renewed) {
  std::lock_guard lock(mu_);
  const std::string envPath = (std::filesystem::path(backendDir_()) / ".env").string();
  auto text = readWholeFile(envPath);
  if (!text) return Error::wrap("read existing .env failed", text.error());
  if (passwordOf(*text) != renewed.current) return ok();
  const auto restored = withPassword(*text, renewed.previous);
  if (!restored) return ok();
  if (Status written = writeEnv(envPath, *restored, currentMode(envPath)); !written) {
    return Error::wrap("write updated .env failed", written.error());
  }
  return ok();
}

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
