#pragma once
// Answering a WebDriver session that a test build accepted: the session
// learns the program's name and is handed an open window's page. Only the
// shell's own sources include it.
#include <memory>

typedef struct _WebKitWebContext WebKitWebContext;

namespace tw::shell {

struct AppCore;

// From now on each automation session the context starts gets the
// program's name and, when it asks for a page, the page of the first open
// window (by label; the session finds later windows itself, since every
// page is made for automation). With no window open it gets none.
void answer_automation(WebKitWebContext* context, const std::shared_ptr<AppCore>& core);

}  // namespace tw::shell
