#pragma once
// The program's own part of the unlock flow: the small window that asks for
// the recovery key or shows that the database is being encrypted, and
// quitting from it. The store keeps the unlock state and the encryption
// (store/unlock_flow.h); the program's shell implements StartShell.
#include "shellkit/window.h"
#include "store/unlock_flow.h"

namespace tw::app {

// The unlock window: label "unlock", page "index.html?view=unlock", title
// "Tanglewick", inner size 560 x 620, no minimum size, centred, not
// resizable; the shell's own defaults for the rest.
shell::WindowSpec unlock_window_spec();

// What start-up needs of the shell besides what the store's flow asks.
class StartShell : public store::UnlockShell {
public:
    // Builds and shows the window. Throws Error with the shell's text.
    virtual void open_window(const shell::WindowSpec& window) = 0;
    // Ends the shell's event loop; the program then exits with that code.
    virtual void quit(int exit_code) = 0;
};

// Sets the unlock state to "encrypting" or "unlock", then opens the unlock
// window. Throws the shell's Error when the window cannot be built.
void open_unlock_window(StartShell& shell, bool encrypting);

// Ends the program with exit code 0 (the quit command).
void exit_app(StartShell& shell);

}  // namespace tw::app
