#include "update/updater_script.h"

#include <fmt/format.h>

namespace tollivan::update {

std::string shellQuote(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

std::string updaterScript(int pid, const std::string& installer, const std::string& program,
                          const std::vector<std::string>& installCommand) {
  std::string install;
  if (installCommand.empty()) {
    install =
        "if [ \"$(id -u)\" -eq 0 ]; then\n"
        "  DEBIAN_FRONTEND=noninteractive apt-get install -y \"$installer\"\n"
        "else\n"
        "  pkexec env DEBIAN_FRONTEND=noninteractive apt-get install -y \"$installer\"\n"
        "fi";
  } else {
    for (const std::string& word : installCommand) install += shellQuote(word) + " ";
    install += "\"$installer\"";
  }
  return fmt::format(
      "\n"
      "target_pid={}\n"
      "installer={}\n"
      "app={}\n"
      "\n"
      "while [ -d \"/proc/$target_pid\" ]; do sleep 0.5; done\n"
      "\n"
      "{}\n"
      "\n"
      "if [ -e \"$app\" ]; then nohup \"$app\" >/dev/null 2>&1 & fi\n",
      pid, shellQuote(installer), shellQuote(program), install);
}

}  // namespace tollivan::update
