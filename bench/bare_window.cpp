// The baseline for the window benchmark: a bare GTK + WebKitGTK window, the least any web-view
// program does. With a page file it shows that page, whose script's first call to the native
// handler `tollivan` is the moment measured, so that the two programs are compared on the same
// content; without one, an empty page that makes one call.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  std::string page =
      "<html><body><script>webkit.messageHandlers.tollivan.postMessage('{}')</script></body></"
      "html>";
  if (argc > 1) {
    std::ifstream file(argv[1]);
    if (!file) {
      std::fprintf(stderr, "bench_bare_window: cannot read %s\n", argv[1]);
      return 1;
    }
    std::ostringstream text;
    text << file.rdbuf();
    page = text.str();
  }
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-received::tollivan",
                   G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
                     std::fprintf(stderr, "bridge: first call\n");
                   }),
                   nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "tollivan");
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1024, 768);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page.c_str(), "http://127.0.0.1/");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
