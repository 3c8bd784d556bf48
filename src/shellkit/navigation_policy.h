#pragma once
// Keeps every web view on the program's own pages: the page bridge is open
// to whatever a view shows, so a view must never show an outside page.
#include <string_view>

typedef struct _WebKitWebView WebKitWebView;

namespace tw::shell {

// True for addresses a view may load: the program's origin, and the local
// documents frames are made from (about:, data:, blob:). False for web,
// file and every other address.
bool may_navigate_to(std::string_view uri);

// Refuses navigations that may_navigate_to rejects, and every request for a
// new window (links to the outside are opened by the system, not here).
void keep_view_on_own_pages(WebKitWebView* view);

}  // namespace tw::shell
