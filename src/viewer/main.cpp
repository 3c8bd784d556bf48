// The remote viewer: one main window over its own build of the front end,
// until the user closes it.
#include "shellkit/main_window.h"

int main() { return tw::shell::run_main_window_program(tw::shell::embedded_assets()); }
