// The dashboard window: GTK 3 with WebKitGTK, the page served from the program's own
// files through the tollivan:// scheme, and the native bridge.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/task_group.h"
#include "platform/desktop_shell.h"
#include "platform/environment.h"
#include "platform/linux/page_guard_gtk.h"
#include "platform/linux/tray_gtk.h"
#include "platform/single_instance.h"
#include "platform/termination.h"

namespace tollivan::platform {

namespace {

namespace fs = std::filesystem;

constexpr const char* kScheme = "tollivan";
// The tray hosts of today's desktops register under this name; the indicator library shows
// its icon only through one.
constexpr const char* kTrayWatcher = "org.kde.StatusNotifierWatcher";
// How long the program's own start-up work waits at most for the page's first load.
constexpr guint kSettleSeconds = 3;

std::string userDir(const char* variable, const char* fallback) {
  const std::string xdg = getEnv(variable);
  const fs::path base = xdg.empty() ? fs::path(getEnv("HOME")) / fallback : fs::path(xdg);
  return (base / "tollivan" / "webkit").string();
}

// Runs `fn` on the GTK main thread.
template <class Fn>
void onMainThread(Fn fn) {
  auto* task = new Fn(std::move(fn));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<Fn*>(data))();
        return G_SOURCE_REMOVE;
      },
      task, [](gpointer data) { delete static_cast<Fn*>(data); });
}

class Window : public DesktopShell {
 public:
  explicit Window(const DesktopShellSetup& setup) : setup_(setup) {}

  ~Window() {
    // Calls still running must finish before the objects they answer through go away.
    calls_.joinAll();
    if (bus_ != nullptr) g_object_unref(bus_);
  }

  // The session bus the tray lives on (owned from now on); nullptr when there is none.
  void useSessionBus(GDBusConnection* bus) { bus_ = bus; }

  // Whether the desktop has a tray that shows the program's icon. Asked anew each time: the
  // panel may start after the program at login, or restart.
  bool hasTray() {
    bool present = false;
    if (bus_ != nullptr) {
      GVariant* reply = g_dbus_connection_call_sync(
          bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
          "NameHasOwner", g_variant_new("(s)", kTrayWatcher), G_VARIANT_TYPE("(b)"),
          G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
      if (reply != nullptr) {
        gboolean owned = FALSE;
        g_variant_get(reply, "(b)", &owned);
        present = owned;
        g_variant_unref(reply);
      }
    }
    if (!present && !toldNoTray_) {
      toldNoTray_ = true;
      std::cerr << "tollivan: no system tray on this desktop; closing the window minimises it"
                << std::endl;
    }
    return present;
  }

  // The engine's own menu would offer Reload, Back and Inspect, each of which throws the
  // page's state away; only the editing entries stay, and without them no menu shows.
  static gboolean onContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                WebKitHitTestResult*, gpointer) {
    std::vector<WebKitContextMenuItem*> dropped;
    for (GList* it = webkit_context_menu_get_items(menu); it != nullptr; it = it->next) {
      auto* item = static_cast<WebKitContextMenuItem*>(it->data);
      switch (webkit_context_menu_item_get_stock_action(item)) {
        case WEBKIT_CONTEXT_MENU_ACTION_CUT:
        case WEBKIT_CONTEXT_MENU_ACTION_COPY:
        case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
        case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
        case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
          break;
        default:
          dropped.push_back(item);
      }
    }
    for (WebKitContextMenuItem* item : dropped) webkit_context_menu_remove(menu, item);
    return webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;
  }

  void build(const std::string& page) {
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", userDir("XDG_DATA_HOME", ".local/share").c_str(),
        "base-cache-directory", userDir("XDG_CACHE_HOME", ".cache").c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    // One local page served from memory: the caches of a browser would only hold memory.
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    if (setup_.automation) {
      // A WebDriver session drives this window's own view, with its native bridge.
      webkit_web_context_set_automation_allowed(context, TRUE);
      g_signal_connect(context, "automation-started", G_CALLBACK(&Window::onAutomationStarted),
                       this);
    }
    webkit_web_context_register_uri_scheme(context, kScheme, &Window::servePageFile, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    g_signal_connect(content, "script-message-with-reply-received::tollivan",
                     G_CALLBACK(&Window::onCall), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "tollivan",
                                                                           nullptr);

    view_ = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                     "is-controlled-by-automation", setup_.automation ? TRUE : FALSE, nullptr));
    g_object_unref(context);
    g_object_unref(content);
    const GdkRGBA background{27 / 255.0, 38 / 255.0, 54 / 255.0, 1.0};
    webkit_web_view_set_background_color(view_, &background);
    g_signal_connect(view_, "context-menu", G_CALLBACK(&Window::onContextMenu), nullptr);
    const std::string origin = std::string(kScheme) + "://app/";
    guard_ = PageGuard{
        .origin = origin,
        .page = origin + page.substr(page.starts_with('/') ? 1 : 0),
        .openOutside = setup_.openOutside,
        .failedText = setup_.loadFailedText,
        .reloadLabel = setup_.reloadLabel,
    };
    guardPage(view_, guard_);

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), "tollivan");
    gtk_window_set_default_size(GTK_WINDOW(window_), 1024, 768);
    gtk_window_set_icon_name(GTK_WINDOW(window_), "tollivan");
    // Closing keeps the program, its tray icon and a running server. The window hides
    // behind the tray icon; without a tray nothing could bring a hidden window back, so it
    // goes to the task bar instead.
    g_signal_connect(window_, "delete-event",
                     G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer self) -> gboolean {
                       if (static_cast<Window*>(self)->hasTray()) {
                         gtk_widget_hide(widget);
                       } else {
                         gtk_window_iconify(GTK_WINDOW(widget));
                       }
                       return TRUE;
                     }),
                     this);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    g_signal_connect(view_, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                       // A failed load finishes too, after its error.
                       if (event == WEBKIT_LOAD_FINISHED) static_cast<Window*>(self)->settle();
                     }),
                     this);
    // A page that never finishes loading must not hold back the program's own work.
    settleTimer_ = g_timeout_add_seconds(
        kSettleSeconds,
        [](gpointer self) -> gboolean {
          auto* window = static_cast<Window*>(self);
          window->settleTimer_ = 0;
          window->settle();
          return G_SOURCE_REMOVE;
        },
        this);
    webkit_web_view_load_uri(view_, (std::string(kScheme) + "://app" + page).c_str());
    gtk_widget_show_all(window_);
  }

  // Tells the program once that the page's first load is over.
  void settle() {
    if (settled_) return;
    settled_ = true;
    if (settleTimer_ != 0) g_source_remove(settleTimer_);
    settleTimer_ = 0;
    setup_.settled();
  }

  void show() override {
    onMainThread([this] {
      if (window_ == nullptr) return;
      if (trace_) std::cerr << "window: show" << std::endl;
      gtk_widget_show(window_);
      gtk_window_deiconify(GTK_WINDOW(window_));
      gtk_window_present(GTK_WINDOW(window_));
    });
  }

  // Events from any thread are queued and handed to the page once per main-loop turn, in
  // order; a burst of log lines becomes one delivery of many events.
  void deliver(const std::string& encodedEvent) override {
    bool schedule = false;
    {
      std::lock_guard lock(pendingMu_);
      schedule = pending_.empty();
      pending_.push_back(encodedEvent);
    }
    if (schedule) onMainThread([this] { flushEvents(); });
  }

  void quit() override {
    onMainThread([] { gtk_main_quit(); });
  }

  std::optional<std::string> chooseFolder(const std::string& title) override {
    auto answer = std::make_shared<std::promise<std::optional<std::string>>>();
    std::future<std::optional<std::string>> chosen = answer->get_future();
    onMainThread([this, title, answer] {
      std::optional<std::string> path;
      if (window_ != nullptr) {
        // The native chooser goes through the desktop portal where there is one.
        GtkFileChooserNative* dialog =
            gtk_file_chooser_native_new(title.c_str(), GTK_WINDOW(window_),
                                        GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "선택", "취소");
        if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
          if (char* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
            path = file;
            g_free(file);
          }
        }
        g_object_unref(dialog);
      }
      answer->set_value(std::move(path));
    });
    // The main loop may end before it gets to the chooser: the call then answers nothing
    // rather than holding up the program's end.
    while (chosen.wait_for(std::chrono::milliseconds(200)) != std::future_status::ready) {
      if (ended_) return std::nullopt;
    }
    return chosen.get();
  }

  // Called once the main loop has ended.
  void markEnded() { ended_ = true; }

 private:
  void flushEvents() {
    std::vector<std::string> batch;
    {
      std::lock_guard lock(pendingMu_);
      batch.swap(pending_);
    }
    if (batch.empty()) return;
    std::string text = "[";
    for (const std::string& event : batch) {
      // An array of events joins the others as its elements.
      const std::string_view items = event.starts_with('[')
                                         ? std::string_view(event).substr(1, event.size() - 2)
                                         : std::string_view(event);
      if (items.empty()) continue;
      if (text.size() > 1) text += ',';
      text.append(items);
    }
    text += "]";
    // The events travel as an argument, never as script text.
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert(&arguments, "batch", "s", text.c_str());
    webkit_web_view_call_async_javascript_function(
        view_, "if (window.__tollivanEvents) window.__tollivanEvents(JSON.parse(batch));", -1,
        g_variant_dict_end(&arguments), nullptr, nullptr, nullptr, nullptr, nullptr);
  }

  static void servePageFile(WebKitURISchemeRequest* request, gpointer self) {
    const auto* window = static_cast<Window*>(self);
    const std::optional<PageFile> asset =
        window->setup_.findPageFile(webkit_uri_scheme_request_get_path(request));
    if (!asset) {
      GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s",
                                  webkit_uri_scheme_request_get_path(request));
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    const std::string_view mime = asset->mimeType.substr(0, asset->mimeType.find(';'));
    GInputStream* stream = g_memory_input_stream_new_from_data(
        asset->data.data(), static_cast<gssize>(asset->data.size()), nullptr);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(asset->data.size()),
                                     std::string(mime).c_str());
    g_object_unref(stream);
  }

  // A call from the page: answered on a worker thread, the reply settled on the main thread.
  static gboolean onCall(WebKitUserContentManager*, JSCValue* message,
                         WebKitScriptMessageReply* reply, gpointer self) {
    auto* window = static_cast<Window*>(self);
    char* text = jsc_value_to_string(message);
    std::string request = text ? text : "";
    g_free(text);
    JSCContext* js = JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)));
    webkit_script_message_reply_ref(reply);
    window->calls_.spawn([window, request = std::move(request), js, reply] {
      std::string answer = window->setup_.answerCall(request);
      onMainThread([js, reply, answer = std::move(answer)] {
        JSCValue* value = jsc_value_new_string(js, answer.c_str());
        webkit_script_message_reply_return_value(reply, value);
        g_object_unref(value);
        webkit_script_message_reply_unref(reply);
        g_object_unref(js);
      });
    });
    return TRUE;
  }

  static void onAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session,
                                  gpointer self) {
    // A session asks for the browser by this name.
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "tollivan");
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view",
                     G_CALLBACK(+[](WebKitAutomationSession*, gpointer window) -> WebKitWebView* {
                       return static_cast<Window*>(window)->view_;
                     }),
                     self);
  }

  const DesktopShellSetup& setup_;
  PageGuard guard_;
  bool settled_ = false;
  guint settleTimer_ = 0;
  GDBusConnection* bus_ = nullptr;
  // The missing tray is told once on standard error, not at every close.
  bool toldNoTray_ = false;
  WebKitWebView* view_ = nullptr;
  GtkWidget* window_ = nullptr;
  std::mutex pendingMu_;
  std::vector<std::string> pending_;
  TaskGroup calls_;
  std::atomic<bool> ended_{false};
  // TOLLIVAN_BRIDGE_TRACE=1 names each show on standard error, so that a test outside the
  // program can follow the window.
  const bool trace_ = getEnv("TOLLIVAN_BRIDGE_TRACE") == "1";
};

}  // namespace

int runDesktopShell(const DesktopShellSetup& setup, int argc, char** argv) {
  g_set_prgname("tollivan");
  // GTK sees only the program name: the program's own arguments are not GTK's.
  int gtkArgc = argc > 0 ? 1 : 0;
  char** gtkArgv = argv;
  GError* error = nullptr;
  if (!gtk_init_with_args(&gtkArgc, &gtkArgv, nullptr, nullptr, nullptr, &error)) {
    std::cerr << "Error: " << (error ? error->message : "cannot open the display") << std::endl;
    if (error) g_error_free(error);
    return 1;
  }

  Window window(setup);
  // A second start shows this window; the window object exists before anyone can ask.
  auto instance = SingleInstance::acquire(setup.instanceId, [&window] { window.show(); });
  if (!instance) return 0;  // the running instance shows its window instead

  onTerminationRequest([] { onMainThread([] { gtk_main_quit(); }); });
  window.build(setup.page);
  setup.started(window);
  // The tray comes once the window is up: its session bus connection and the indicator's
  // set-up are no part of the first paint.
  struct TrayStart {
    const DesktopShellSetup& setup;
    Window& window;
    std::unique_ptr<Tray> tray;
    bool pending = true;
  } trayStart{setup, window, nullptr};
  guint trayIdle = g_idle_add_full(
      G_PRIORITY_LOW,
      [](gpointer data) -> gboolean {
        auto* start = static_cast<TrayStart*>(data);
        start->pending = false;
        // Without a session bus there is no tray host to talk to; the program runs on
        // without.
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        start->window.useSessionBus(bus);
        if (bus != nullptr) start->tray = std::make_unique<Tray>(start->setup, start->window);
        // Asked at start too, so that the process log tells early how closing behaves here.
        (void)start->window.hasTray();
        return G_SOURCE_REMOVE;
      },
      &trayStart, nullptr);
  gtk_main();
  // A loop that ended at once never got to the tray.
  if (trayStart.pending) g_source_remove(trayIdle);
  window.markEnded();
  setup.stopping();
  instance.reset();
  return 0;
}

}  // namespace tollivan::platform
