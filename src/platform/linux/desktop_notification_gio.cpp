#include <gio/gio.h>

#include <mutex>

#include "platform/desktop_notification.h"
#include "platform/environment.h"

namespace tollivan::platform {

namespace {

// Registered once, on first use, and kept for the life of the program. Without a session
// bus there is nobody to notify, and GIO is not asked to start one.
GApplication* notifier() {
  static std::once_flag once;
  static GApplication* application = nullptr;
  std::call_once(once, [] {
    const std::string bus = getEnv("DBUS_SESSION_BUS_ADDRESS");
    if (bus.empty() || bus.starts_with("disabled:")) return;
    GApplication* candidate = g_application_new("org.narveli.Tollivan", G_APPLICATION_NON_UNIQUE);
    GError* error = nullptr;
    if (g_application_register(candidate, nullptr, &error)) {
      application = candidate;
    } else {
      if (error != nullptr) g_error_free(error);
      g_object_unref(candidate);
    }
  });
  return application;
}

}  // namespace

void notifyDesktop(const std::string& title, const std::string& body) {
  GApplication* application = notifier();
  if (application == nullptr) return;
  GNotification* notification = g_notification_new(title.c_str());
  if (!body.empty()) g_notification_set_body(notification, body.c_str());
  g_notification_set_priority(notification, G_NOTIFICATION_PRIORITY_HIGH);
  g_application_send_notification(application, "server-ended", notification);
  g_object_unref(notification);
}

}  // namespace tollivan::platform
