#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/autostart.h"
#include "platform/environment.h"
#include "platform/file_write.h"

// The login list is an XDG autostart entry, $XDG_CONFIG_HOME/autostart/NarveliTollivan.desktop,
// whose Exec= key names the program.

namespace tollivan::platform {

namespace fs = std::filesystem;

namespace {

constexpr const char* kEntryName = "NarveliTollivan.desktop";

fs::path configDir(const std::string& configHome) {
  if (!configHome.empty()) return configHome;
  const std::string xdg = getEnv("XDG_CONFIG_HOME");
  if (!xdg.empty()) return xdg;
  return fs::path(getEnv("HOME")) / ".config";
}

// One argument of an Exec= value, quoted as desktop entries require: inside the quotes
// '"', '`', '$' and '\' take a backslash, and then every backslash of the value is
// doubled by the string escaping that applies to all values; '%' is written "%%".
std::string quoteExecArgument(const std::string& argument) {
  std::string out = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$') {
      out += "\\\\";
      out += c;
    } else if (c == '\\') {
      out += "\\\\\\\\";
    } else if (c == '%') {
      out += "%%";
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// The reverse of quoteExecArgument for the first argument of an Exec= value.
std::string unquoteExecArgument(const std::string& value) {
  // The string escapes first: \s \n \t \r \\; any other backslash belongs to the quoting.
  std::string unescaped;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) {
      const char next = value[i + 1];
      const char plain = next == 's'    ? ' '
                         : next == 'n'  ? '\n'
                         : next == 't'  ? '\t'
                         : next == 'r'  ? '\r'
                         : next == '\\' ? '\\'
                                        : 0;
      if (plain != 0) {
        unescaped += plain;
        ++i;
        continue;
      }
    }
    unescaped += value[i];
  }
  std::string argument;
  if (unescaped.empty() || unescaped.front() != '"') {
    argument = unescaped.substr(0, unescaped.find(' '));
  } else {
    for (std::size_t i = 1; i < unescaped.size() && unescaped[i] != '"'; ++i) {
      if (unescaped[i] == '\\' && i + 1 < unescaped.size()) ++i;
      argument += unescaped[i];
    }
  }
  std::string out;  // "%%" stands for one '%'
  for (std::size_t i = 0; i < argument.size(); ++i) {
    out += argument[i];
    if (argument[i] == '%' && i + 1 < argument.size() && argument[i + 1] == '%') ++i;
  }
  return out;
}

bool equalIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

int currentProcessId() {
  return static_cast<int>(::getpid());
}

std::string resolvedProgramPath() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return "";
  const fs::path resolved = fs::canonical(self, ec);
  return ec ? "" : resolved.string();
}

std::string loginEntryPath(const std::string& configHome) {
  return (configDir(configHome) / "autostart" / kEntryName).string();
}

namespace {

// The value of the entry's first line `key=`, or "".
std::string entryValue(const std::string& configHome, std::string_view key) {
  std::ifstream in(loginEntryPath(configHome));
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == '=') {
      return line.substr(key.size() + 1);
    }
  }
  return "";
}

// A string value of a desktop entry: a backslash and the line breaks are escaped.
std::string escapeStringValue(std::string_view value) {
  std::string out;
  for (const char c : value) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string unescapeStringValue(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    switch (value[++i]) {
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 's':
        out += ' ';
        break;
      default:
        out += value[i];
    }
  }
  return out;
}

}  // namespace

std::string loginEntryProgram(const std::string& configHome) {
  return unquoteExecArgument(entryValue(configHome, "Exec"));
}

std::string loginEntryWorkingDir(const std::string& configHome) {
  return unescapeStringValue(entryValue(configHome, "Path"));
}

void registerAtLogin(const std::string& programPath, const std::string& workingDir,
                     const std::string& configHome) {
  if (programPath.empty()) return;
  if (equalIgnoringCase(loginEntryProgram(configHome), programPath) &&
      loginEntryWorkingDir(configHome) == workingDir) {
    return;
  }
  const fs::path entry = loginEntryPath(configHome);
  std::error_code ec;
  // Unlike the registry key the list lives in, the directory may not exist yet.
  fs::create_directories(entry.parent_path(), ec);
  std::ostringstream text;
  text << "[Desktop Entry]\n"
       << "Type=Application\n"
       << "Name=tollivan\n"
       << "Comment=narveli 서버 대시보드\n"
       << "Exec=" << quoteExecArgument(programPath) << "\n";
  // The program finds the backend tree near its working directory.
  if (!workingDir.empty()) text << "Path=" << escapeStringValue(workingDir) << "\n";
  text << "Icon=tollivan\n"
       << "Terminal=false\n"
       << "X-GNOME-Autostart-enabled=true\n";
  (void)writeFileAtomically(entry.string(), text.str(), 0644);
}

}  // namespace tollivan::platform
