#pragma once
// Keeps every web view on the program's own pages: the page bridge is open
// to whatever a view shows, so a view must never show an outside page.
#include <functional>
#include <string>
#include <string_view>

typedef struct _WebKitWebView WebKitWebView;

namespace tw::shell {

// Hands an address to the system's opener (the browser, the mail or phone
// program); throws tw::Error with the reason it failed.
using UriOpener = std::function<void(const std::string& uri)>;

// What a view knows of a navigation a link started.
struct LinkClick {
    std::string uri;
    bool link_clicked = false;  // a person clicked a link (not a script, a form or a reload)
    bool new_window = false;    // the link asks for a new window (target "_blank")
    unsigned button = 0;        // 1: the main button
    bool ctrl = false, shift = false, alt = false, meta = false;
};

// True for a click that the system's opener takes instead of the page: made
// with the main button without Alt or Meta, on a link that asks for a new
// window or with Ctrl or Shift held, to an http, https, mailto or tel
// address.
bool opens_outside(const LinkClick& click);

// True for addresses a view may load: the program's origin, and the two
// local documents frames are made from (about:srcdoc, about:blank). False
// for web, file, data:, blob: and every other address, so that a message's
// frame cannot navigate.
bool may_navigate_to(std::string_view uri);

// Refuses navigations that may_navigate_to rejects, and every request for a
// new window; links that opens_outside accepts go to `opener` instead (its
// failure is only logged). A message's frame is sandboxed without popups
// or top navigation, so such links come from the page's own frame only.
void keep_view_on_own_pages(WebKitWebView* view, UriOpener opener);

}  // namespace tw::shell
