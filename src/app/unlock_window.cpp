/*
 * Describes the fixed-size unlock window and opens it through the shell.
 */
#include "app/unlock_window.h"

#include "app/windows.h"
#include "store/unlock_state.h"

namespace tw::app {

shell::WindowSpec unlock_window_spec() {
    shell::WindowSpec spec;
    spec.label = kUnlockWindow;
    spec.page = "index.html?view=unlock";
    spec.title = "Tanglewick";
    spec.width = 560;
    spec.height = 620;
    spec.centred = true;
    spec.resizable = false;
    return spec;
}

void open_unlock_window(StartShell& shell, bool encrypting) {
    // The state is set before the window opens, so that a page asking for it while loading finds
    // the right one.
    store::set_unlock_state(encrypting ? "encrypting" : "unlock");
    shell.open_window(unlock_window_spec());
}

void exit_app(StartShell& shell) { shell.quit(0); }

}  // namespace tw::app
