#pragma once

#include <gio/gio.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/process.h"
#include "test_support.h"

namespace tollivan::testing_support {

// The Python that carries Debian's D-Bus modules (dbus-python, python3-dbusmock); a Python
// of someone's own on the PATH may lack them.
inline constexpr const char* kSystemPython = "/usr/bin/python3";

// Whether python3-dbusmock can be run.
inline bool dbusmockAvailable() {
  platform::ProcessSpec command;
  command.program = kSystemPython;
  command.args = {"-c", "import dbusmock"};
  std::string out;
  return static_cast<bool>(platform::runAndCollect(command, out));
}

// A message bus of the test's own (dbus-daemon), standing in for the session or the system
// bus. Nothing on it is started on demand, so no service installed on this machine can
// answer in place of the test's own; anyone may own any name.
class PrivateBus {
 public:
  PrivateBus() {
    const auto config = dir_.path() / "bus.conf";
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus "
                             "Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig>\n"
                             "  <type>session</type>\n"
                             "  <listen>unix:dir="
                          << dir_.path().string()
                          << "</listen>\n"
                             "  <auth>EXTERNAL</auth>\n"
                             "  <policy context=\"default\">\n"
                             "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                             "    <allow eavesdrop=\"true\"/>\n"
                             "    <allow own=\"*\"/>\n"
                             "  </policy>\n"
                             "</busconfig>\n";
    platform::ProcessSpec command;
    command.program = "dbus-daemon";
    command.args = {"--nofork", "--print-address", "--config-file=" + config.string()};
    auto started = platform::Process::start(command);
    if (!started) return;
    daemon_ = std::move(*started);
    // The address is printed once the bus listens.
    char c = 0;
    std::string line;
    for (;;) {
      auto n = daemon_->out()->read(&c, 1);
      if (!n || *n == 0 || c == '\n') break;
      line.push_back(c);
    }
    if (line.empty()) return;
    connection_ = g_dbus_connection_new_for_address_sync(
        line.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (connection_ != nullptr) address_ = line;
  }

  ~PrivateBus() {
    if (connection_ != nullptr) {
      g_dbus_connection_close_sync(connection_, nullptr, nullptr);
      g_object_unref(connection_);
    }
    if (daemon_) {
      daemon_->killTree();
      (void)daemon_->wait();
    }
  }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  // Empty when the bus did not start.
  const std::string& address() const { return address_; }

  // Calls a method with the test's own connection; nullptr (and `error` set) when it fails.
  GVariant* call(const char* destination, const char* path, const char* interface,
                 const char* method, GVariant* parameters, std::string* error = nullptr) {
    GError* failure = nullptr;
    GVariant* reply =
        g_dbus_connection_call_sync(connection_, destination, path, interface, method, parameters,
                                    nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &failure);
    if (failure != nullptr) {
      if (error != nullptr) *error = failure->message;
      g_error_free(failure);
    }
    return reply;
  }

  bool hasOwner(const std::string& name) {
    GVariant* reply = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "NameHasOwner", g_variant_new("(s)", name.c_str()));
    if (reply == nullptr) return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
  }

  // Takes `name` for the test's own connection, for as long as the bus lives.
  bool own(const std::string& name) {
    GVariant* reply = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "RequestName", g_variant_new("(su)", name.c_str(), 4u));
    if (reply == nullptr) return false;
    guint32 answer = 0;
    g_variant_get(reply, "(u)", &answer);
    g_variant_unref(reply);
    return answer == 1;  // the primary owner
  }

 private:
  TempDir dir_;
  std::unique_ptr<platform::Process> daemon_;
  std::string address_;
  GDBusConnection* connection_ = nullptr;
};

// A Python D-Bus service run on a private bus (as its session and its system bus alike),
// ended with the object. ready() holds once it owns `name`.
class BusService {
 public:
  BusService(PrivateBus& bus, std::vector<std::string> pythonArgs, std::string name)
      : bus_(bus), name_(std::move(name)) {
    platform::ProcessSpec command;
    command.program = kSystemPython;
    command.args = std::move(pythonArgs);
    command.env = platform::currentEnvironment();
    command.env->push_back("DBUS_SESSION_BUS_ADDRESS=" + bus.address());
    command.env->push_back("DBUS_SYSTEM_BUS_ADDRESS=" + bus.address());
    command.output = platform::OutputMode::Merged;
    auto started = platform::Process::start(command);
    if (!started) {
      startError_ = started.error().text();
      return;
    }
    process_ = std::move(*started);
    output_ = std::make_unique<OutputCollector>(process_->out());
    // It may end before it owns the name (a bad argument, a missing module).
    ready_ = eventually([&] { return bus_.hasOwner(name_) || !isAlive(process_->pid()); }) &&
             bus_.hasOwner(name_);
  }

  // Returns once the name is free again, so that a service started next owns it for sure.
  ~BusService() {
    if (!process_) return;
    process_->killTree();
    (void)process_->wait();
    eventually([&] { return !bus_.hasOwner(name_); });
  }
  BusService(const BusService&) = delete;
  BusService& operator=(const BusService&) = delete;

  bool ready() const { return ready_; }
  // What it wrote so far, or why it did not start.
  std::string output() { return output_ ? output_->text() : startError_; }

 private:
  PrivateBus& bus_;
  std::string name_;
  std::unique_ptr<platform::Process> process_;
  std::unique_ptr<OutputCollector> output_;
  std::string startError_;
  bool ready_ = false;
};

}  // namespace tollivan::testing_support
