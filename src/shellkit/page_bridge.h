#pragma once
// Page → native calls: the page posts JSON.stringify({cmd, args}) to the
// script message handler "tw" and its promise resolves with the JSON text
// of the answer ({"ok": …} or {"error": "…"}).
#include <memory>
#include <string>

typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace tw::shell {

struct AppCore;

// The answer to a call from a view that does not show the program's pages.
inline constexpr const char* kForeignPageText = "Only Tanglewick's own pages may call it";

// Registers "tw" on `manager` and routes each message to the application's
// command registry, then its invoke handler, as a call from the window
// labelled `label`, as long as that window shows a page of the program's
// own origin.
void attach_page_bridge(WebKitUserContentManager* manager, std::weak_ptr<AppCore> core, std::string label);

}  // namespace tw::shell
