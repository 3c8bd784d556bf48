#pragma once
// Page → native calls: the page posts JSON.stringify({cmd, args}) to the
// script message handler "tw" and its promise resolves with the JSON text
// of the answer ({"ok": …} or {"error": "…"}).
#include <memory>
#include <string>

typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace tw::shell {

struct AppCore;

// Registers "tw" on `manager` and routes each message to the application's
// command registry, as a call from the window labelled `label`.
void attach_page_bridge(WebKitUserContentManager* manager, std::weak_ptr<AppCore> core, std::string label);

}  // namespace tw::shell
