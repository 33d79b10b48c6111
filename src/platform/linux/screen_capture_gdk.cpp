// The capture child: on X11 it opens the display with GDK, copies the primary monitor's area
// of the root window and saves it as PNG through gdk-pixbuf; a Wayland session is asked
// through its desktop portal.
#include <gdk/gdk.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/linux/screen_portal.h"
#include "platform/screen_capture.h"

namespace tollivan::platform {

namespace {

bool waylandSession() {
  const char* type = std::getenv("XDG_SESSION_TYPE");
  const char* display = std::getenv("WAYLAND_DISPLAY");
  return (type != nullptr && std::string_view(type) == "wayland") ||
         (display != nullptr && *display != '\0');
}

}  // namespace

int captureScreenToFile(const std::string& path) {
  // XWayland's root window reads all black, which would send a picture that shows nothing:
  // a Wayland session gets the portal's picture or none.
  if (waylandSession()) return captureThroughPortal(path);
  gdk_set_allowed_backends("x11");
  if (!gdk_init_check(nullptr, nullptr)) {
    const char* display = std::getenv("DISPLAY");
    std::fprintf(stderr, "cannot open the X display \"%s\"\n", display ? display : "");
    return 1;
  }
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  // Without a monitor marked primary, X puts the first one at the origin.
  if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) {
    std::fprintf(stderr, "the display has no monitor\n");
    return 1;
  }
  GdkRectangle area{};
  gdk_monitor_get_geometry(monitor, &area);
  GdkPixbuf* picture = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), area.x, area.y,
                                                  area.width, area.height);
  if (picture == nullptr) {
    std::fprintf(stderr, "cannot copy the screen (%dx%d at %d,%d)\n", area.width, area.height,
                 area.x, area.y);
    return 1;
  }
  GError* error = nullptr;
  const gboolean saved = gdk_pixbuf_save(picture, path.c_str(), "png", &error, nullptr);
  g_object_unref(picture);
  if (!saved) {
    std::fprintf(stderr, "cannot write the picture: %s\n", error ? error->message : "unknown");
    if (error) g_error_free(error);
    return 1;
  }
  return 0;
}

}  // namespace tollivan::platform
