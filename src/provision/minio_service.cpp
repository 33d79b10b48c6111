#include "provision/minio_service.h"

#include <filesystem>
#include <optional>

#include "platform/environment.h"
#include "platform/file_write.h"

namespace tollivan {

namespace fs = std::filesystem;

namespace {

// One argument of an Exec line, in double quotes: systemd reads C escapes there, expands "%"
// specifiers and "$" variables, so each of those is written so that it stands for itself.
std::string execArgument(std::string_view word) {
  std::string out = "\"";
  for (const char c : word) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '%':
        out += "%%";
        break;
      case '$':
        out += "$$";
        break;
      default:
        out += c;
    }
  }
  return out + "\"";
}

// The program of an Exec line: only "%" specifiers are expanded there, and systemd refuses a
// program whose path holds quotes, backslashes or control characters (nullopt).
std::optional<std::string> execProgram(std::string_view path) {
  std::string out = "\"";
  for (const char c : path) {
    if (c == '"' || c == '\'' || c == '\\' || static_cast<unsigned char>(c) < ' ') {
      return std::nullopt;
    }
    out += c == '%' ? std::string("%%") : std::string(1, c);
  }
  return out + "\"";
}

}  // namespace

std::optional<std::string> minioUnitText(const std::string& minioProgram,
                                         const std::string& dataDir) {
  const std::optional<std::string> program = execProgram(minioProgram);
  if (!program) return std::nullopt;
  return "# Written by tollivan: the Narveli backend's object storage, for this user only.\n"
         "[Unit]\n"
         "Description=Narveli MinIO storage\n"
         "\n"
         "[Service]\n"
         "Type=simple\n"
         "ExecStart=" +
         *program + " server --address 127.0.0.1:9000 --console-address 127.0.0.1:9001 " +
         execArgument(dataDir) +
         "\n"
         "Restart=on-failure\n"
         "RestartSec=5\n"
         "\n"
         "[Install]\n"
         "WantedBy=default.target\n";
}

Result<bool> writeMinioUnit(const std::string& unitDir, const std::string& minioProgram,
                            const std::string& dataDir) {
  const std::string path = (fs::path(unitDir) / kMinioUnitName).string();
  const std::optional<std::string> made = minioUnitText(minioProgram, dataDir);
  if (!made) return fail("systemd cannot run a program at " + minioProgram);
  const std::string& text = *made;
  if (auto existing = readWholeFile(path); existing && *existing == text) return false;
  std::error_code ec;
  fs::create_directories(unitDir, ec);
  if (ec) return fail("create " + unitDir + ": " + ec.message());
  if (Status written = writeFileAtomically(path, text, 0644); !written) return written.error();
  return true;
}

std::string userUnitDirectory() {
  const std::string xdg = platform::getEnv("XDG_CONFIG_HOME");
  const fs::path base =
      xdg.empty() ? fs::path(platform::getEnv("HOME")) / ".config" : fs::path(xdg);
  return (base / "systemd" / "user").string();
}

}  // namespace tollivan
