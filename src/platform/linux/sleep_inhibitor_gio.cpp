// Keeps the PC awake through an inhibitor lock of logind, which lasts exactly as long as the
// file descriptor logind hands back stays open anywhere.
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "platform/sleep_inhibitor.h"

namespace tollivan::platform {

namespace {

// logind answers at once; a bus that does not is treated like no bus at all.
constexpr int kCallTimeoutMs = 4000;

// A PC that cannot be kept awake (a container, a desktop without logind) says so once: the
// server runs on either way, and every start would repeat the same line.
void reportOnce(GError* error) {
  static std::atomic<bool> told{false};
  if (!told.exchange(true)) {
    std::fprintf(stderr, "tollivan: cannot keep the PC from sleeping: %s\n",
                 error != nullptr ? error->message : "no answer from the login manager");
  }
  if (error != nullptr) g_error_free(error);
}

class InhibitorLock {
 public:
  explicit InhibitorLock(int fd) : fd_(fd) {}
  ~InhibitorLock() { ::close(fd_); }
  InhibitorLock(const InhibitorLock&) = delete;
  InhibitorLock& operator=(const InhibitorLock&) = delete;

 private:
  int fd_;
};

}  // namespace

std::shared_ptr<void> holdSleepInhibitor(std::string_view who, std::string_view why) {
  GError* error = nullptr;
  // A connection of its own rather than GIO's shared one: the shared one ends the whole
  // program when the system bus restarts.
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
  if (address == nullptr) {
    reportOnce(error);
    return nullptr;
  }
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  g_free(address);
  if (bus == nullptr) {
    reportOnce(error);
    return nullptr;
  }
  const std::string whoText(who);
  const std::string whyText(why);
  GUnixFDList* fds = nullptr;
  GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
      bus, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
      "Inhibit", g_variant_new("(ssss)", "sleep:idle", whoText.c_str(), whyText.c_str(), "block"),
      G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &fds, nullptr,
      &error);
  // The lock is the descriptor, not the connection.
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
  if (reply == nullptr) {
    reportOnce(error);
    return nullptr;
  }
  gint32 index = -1;
  g_variant_get(reply, "(h)", &index);
  g_variant_unref(reply);
  const int fd = fds != nullptr ? g_unix_fd_list_get(fds, index, &error) : -1;
  if (fds != nullptr) g_object_unref(fds);
  if (fd < 0) {
    reportOnce(error);
    return nullptr;
  }
  return std::make_shared<InhibitorLock>(fd);
}

}  // namespace tollivan::platform
