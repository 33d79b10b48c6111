#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace tollivan::platform {

// Keeps the window on the carried page: a navigation anywhere else (a link, mailto:,
// window.open, a form's target) is cancelled and, for http, https and mailto addresses,
// handed to `openOutside`; a failed load of the carried page shows `failedText` with a
// button `reloadLabel` that loads `page` again, instead of WebKit's own error page.
struct PageGuard {
  // The carried page's own addresses begin with this ("tollivan://app/").
  std::string origin;
  // The carried page's address.
  std::string page;
  std::function<void(const std::string& url)> openOutside;
  std::string failedText;
  std::string reloadLabel;
};

// Connects the guard to `view`; the guard must live as long as the view.
void guardPage(WebKitWebView* view, const PageGuard& guard);

}  // namespace tollivan::platform
