#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/process.h"
#include "test_support.h"

namespace tollivan::testing_support {

// An Xvfb server on the first free display number from :91 on.
class VirtualDisplay {
 public:
  explicit VirtualDisplay(const std::string& geometry = "1280x900x24") {
    for (int number = 91; number < 140; ++number) {
      if (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number)) ||
          std::filesystem::exists("/tmp/.X" + std::to_string(number) + "-lock")) {
        continue;
      }
      platform::ProcessSpec command;
      command.program = "Xvfb";
      command.args = {":" + std::to_string(number), "-screen", "0", geometry, "-nolisten", "tcp"};
      command.output = platform::OutputMode::Discard;
      auto started = platform::Process::start(command);
      if (!started) continue;
      server_ = std::move(*started);
      name_ = ":" + std::to_string(number);
      if (eventually([&] {
            return std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number));
          })) {
        return;
      }
      server_->killTree();
      (void)server_->wait();
      server_.reset();
    }
  }
  ~VirtualDisplay() {
    if (server_) {
      server_->killTree();
      (void)server_->wait();
    }
  }
  const std::string& name() const { return name_; }

 private:
  std::unique_ptr<platform::Process> server_;
  std::string name_;
};

}  // namespace tollivan::testing_support
