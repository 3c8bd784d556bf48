// The desktop client: one main window over the embedded front end, until the
// user closes it.
#include "shellkit/main_window.h"

int main() { return tw::shell::run_main_window_program(tw::shell::embedded_assets()); }
