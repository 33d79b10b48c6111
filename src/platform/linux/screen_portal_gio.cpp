// A Wayland desktop shows no program the screen: XWayland's root window reads all black.
// Its portal takes the picture instead, saves it and hands over the file's address.
#include <fcntl.h>
#include <gio/gio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/linux/screen_portal.h"

namespace tollivan::platform {

namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kDesktopPath = "/org/freedesktop/portal/desktop";
// The desktop may ask the user first whether the program may take pictures at all.
constexpr guint kAnswerSeconds = 30;
constexpr std::string_view kPngSignature{"\x89PNG\r\n\x1a\n", 8};

struct Answer {
  GMainLoop* loop = nullptr;
  bool answered = false;
  guint32 response = 2;
  std::string uri;
};

void onResponse(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                GVariant* parameters, gpointer data) {
  auto* answer = static_cast<Answer*>(data);
  if (answer->answered || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) return;
  GVariant* results = nullptr;
  g_variant_get(parameters, "(u@a{sv})", &answer->response, &results);
  const gchar* uri = nullptr;
  if (g_variant_lookup(results, "uri", "&s", &uri)) answer->uri = uri;
  g_variant_unref(results);
  answer->answered = true;
  g_main_loop_quit(answer->loop);
}

guint listenForAnswer(GDBusConnection* bus, const std::string& requestPath, Answer& answer) {
  return g_dbus_connection_signal_subscribe(bus, kPortal, "org.freedesktop.portal.Request",
                                            "Response", requestPath.c_str(), nullptr,
                                            G_DBUS_SIGNAL_FLAGS_NONE, onResponse, &answer, nullptr);
}

int failure(const std::string& why) {
  std::fprintf(stderr, "cannot take the picture through the desktop portal: %s\n", why.c_str());
  return 1;
}

int failure(const std::string& words, GError* error) {
  const std::string text = words + ": " + (error != nullptr ? error->message : "unknown error");
  if (error != nullptr) g_error_free(error);
  return failure(text);
}

// Asks for the picture and waits for the answer; the address of the saved picture, or the
// exit status of a failure.
int requestPicture(GDBusConnection* bus, std::string& uri) {
  // The portal names the request after the caller and a token of the caller's choosing, so
  // that the caller can listen for its answer before asking: a fast answer may arrive
  // before the call's own reply.
  std::string sender = g_dbus_connection_get_unique_name(bus) + 1;
  for (char& c : sender) {
    if (c == '.') c = '_';
  }
  const std::string token = "tollivan_" + std::to_string(::getpid());
  std::string requestPath = std::string(kDesktopPath) + "/request/" + sender + "/" + token;

  Answer answer;
  answer.loop = g_main_loop_new(nullptr, FALSE);
  guint subscription = listenForAnswer(bus, requestPath, answer);

  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  g_variant_builder_add(&options, "{sv}", "interactive", g_variant_new_boolean(FALSE));
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, kPortal, kDesktopPath, "org.freedesktop.portal.Screenshot", "Screenshot",
      g_variant_new("(sa{sv})", "", &options), G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE,
      static_cast<gint>(kAnswerSeconds * 1000), nullptr, &error);
  int status = 0;
  if (reply == nullptr) {
    status = failure("the portal refused the request", error);
  } else {
    const gchar* handle = nullptr;
    g_variant_get(reply, "(&o)", &handle);
    // A portal older than request tokens answers on a path of its own choosing.
    if (requestPath != handle) {
      g_dbus_connection_signal_unsubscribe(bus, subscription);
      requestPath = handle;
      subscription = listenForAnswer(bus, requestPath, answer);
    }
    g_variant_unref(reply);
    const guint timeout = g_timeout_add_seconds(
        kAnswerSeconds,
        [](gpointer loop) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        answer.loop);
    if (!answer.answered) g_main_loop_run(answer.loop);
    if (!answer.answered) {
      status = failure("no answer within " + std::to_string(kAnswerSeconds) + " s");
    } else {
      g_source_remove(timeout);
      if (answer.response == 1) {
        status = failure("the picture was cancelled on the desktop (response 1)");
      } else if (answer.response != 0) {
        status = failure("the desktop took no picture (response " +
                         std::to_string(answer.response) + ")");
      } else if (answer.uri.empty()) {
        status = failure("the answer names no picture");
      }
    }
  }
  g_dbus_connection_signal_unsubscribe(bus, subscription);
  g_main_loop_unref(answer.loop);
  uri = answer.uri;
  return status;
}

// The picture file was made for this program by the caller (readable by its user only):
// it is filled in place, never replaced and never followed through a link.
int writePicture(const std::string& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return failure("cannot write the picture to " + path + ": " + std::strerror(errno));
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const std::string why = std::strerror(errno);
      ::close(fd);
      return failure("cannot write the picture to " + path + ": " + why);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::close(fd) != 0) return failure("cannot write the picture to " + path);
  return 0;
}

}  // namespace

int captureThroughPortal(const std::string& path) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) return failure("no session bus", error);
  std::string uri;
  int status = requestPicture(bus, uri);
  g_object_unref(bus);
  if (status != 0) return status;

  GFile* file = g_file_new_for_uri(uri.c_str());
  gchar* contents = nullptr;
  gsize length = 0;
  if (!g_file_load_contents(file, nullptr, &contents, &length, nullptr, &error)) {
    g_object_unref(file);
    return failure("cannot read the picture " + uri, error);
  }
  const std::string_view bytes(contents, length);
  if (!bytes.starts_with(kPngSignature)) {
    status = failure("the picture " + uri + " is not a PNG image");
  } else {
    status = writePicture(path, bytes);
    // The portal saved the picture among the user's own (~/Pictures); it was taken for this
    // program alone and is not left there.
    if (status == 0) (void)g_file_delete(file, nullptr, nullptr);
  }
  g_free(contents);
  g_object_unref(file);
  return status;
}

}  // namespace tollivan::platform
