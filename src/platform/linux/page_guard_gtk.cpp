/*
 * Keeps a WebKitGTK view on addresses that begin with the guard's origin by answering three of its
 * signals. guardPage connects the handlers and gives each the same PageGuard pointer. Link clicks
 * and new-window requests are settled in onDecidePolicy, script-made windows in onCreate, and both
 * pass addresses that opensOutside accepts to the openOutside callback. A navigation cancelled
 * there can come back as a failed load, so onLoadFailed sorts those out before it shows its own
 * error page.
 */
#include "platform/linux/page_guard_gtk.h"

#include <string_view>

namespace tollivan::platform {

namespace {

// A cancelled address with any other scheme, or an empty one, goes nowhere.
bool opensOutside(std::string_view url) {
  return url.starts_with("http://") || url.starts_with("https://") || url.starts_with("mailto:");
}

// Text for an HTML element's content.
std::string escaped(std::string_view text) {
  std::string out;
  // Each input character is looked at once, so the ampersand of an entity already written is not
  // escaped a second time.
  for (char c : text) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                        WebKitPolicyDecisionType type, gpointer data) {
  // Other decisions, such as those about a response, carry no navigation action, so the cast below
  // would not fit them. FALSE leaves them to WebKit's default handling.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  const auto* guard = static_cast<const PageGuard*>(data);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  // A string_view must not be built from a null pointer, so a missing address is treated as an
  // empty one.
  const std::string_view url = uri != nullptr ? uri : "";
  // The page's own documents load in place; a new window never opens, not even for them.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      (url.starts_with(guard->origin) || url == "about:blank")) {
    return FALSE;
  }
  // TRUE tells WebKit that the decision was made here and no default follows, so it has to be
  // settled explicitly before returning.
  webkit_policy_decision_ignore(decision);
  if (opensOutside(url)) guard->openOutside(std::string(url));
  return TRUE;
}

gboolean onLoadFailed(WebKitWebView* view, WebKitLoadEvent, gchar* failingUri, GError* error,
                      gpointer data) {
  const auto* guard = static_cast<const PageGuard*>(data);
  const std::string_view url = failingUri != nullptr ? failingUri : "";
  // A load the guard cancelled, or one the page itself stopped, leaves the page as it is.
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, WEBKIT_POLICY_ERROR,
                      WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
      !url.starts_with(guard->origin)) {
    // TRUE also keeps WebKit from putting up its own error page.
    return TRUE;
  }
  const std::string html =
      "<!doctype html><html lang=\"ko\"><head><meta charset=\"utf-8\"><title>" +
      escaped(guard->failedText) +
      "</title><style>body{background:#1b2636;color:#e5e7eb;font:16px sans-serif;display:flex;"
      "flex-direction:column;align-items:center;justify-content:center;height:90vh}"
      "button{margin-top:16px;padding:8px 20px;font-size:15px;border-radius:8px;border:0;"
      "background:#2563eb;color:#fff;cursor:pointer}</style></head><body><p id=\"load-failed\">" +
      escaped(guard->failedText) + "</p><button id=\"reload\" onclick=\"location.href='" +
      escaped(guard->page) + "'\">" + escaped(guard->reloadLabel) + "</button></body></html>";
  // The failed address is passed as the content's address, so the error page stands under it. No
  // base address is given, which is why the button needs the full address in `page`.
  webkit_web_view_load_alternate_html(view, html.c_str(), failingUri, nullptr);
  return TRUE;
}

// window.open asks for a new view: none is made, and the address opens outside.
GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  const auto* guard = static_cast<const PageGuard*>(data);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string_view url = uri != nullptr ? uri : "";
  if (opensOutside(url)) guard->openOutside(std::string(url));
  // Null tells WebKit that there is no new view to show.
  return nullptr;
}

}  // namespace

void guardPage(WebKitWebView* view, const PageGuard& guard) {
  // Signal data is an untyped non-const pointer, hence the cast; the handlers turn it back to
  // const. Only the pointer is stored, not a copy of the guard.
  auto* data = const_cast<PageGuard*>(&guard);
  g_signal_connect(view, "decide-policy", G_CALLBACK(&onDecidePolicy), data);
  g_signal_connect(view, "load-failed", G_CALLBACK(&onLoadFailed), data);
  g_signal_connect(view, "create", G_CALLBACK(&onCreate), data);
}

}  // namespace tollivan::platform
