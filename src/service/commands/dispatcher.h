#pragma once
// The dispatcher the start-up hands to the shell: every page call whose name
// is one of the program's commands is read, run and answered here.
#include "app/desktop.h"
#include "shellkit/command_registry.h"

namespace tw::commands {

// True when the name is one of the 55 commands; the call is then answered
// (at once for the seven quick ones, otherwise by a task). False, with the
// call untouched, for any other name. Never throws.
bool invoke_handler(app::Desktop& desktop, shell::PageCall& call);

}  // namespace tw::commands
