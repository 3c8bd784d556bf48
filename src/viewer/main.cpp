// The remote viewer: the front end's viewer build in a window of its own,
// showing the mail of a Tanglewick on another computer.
#include "viewer/run_viewer.h"

int main() { return tw::viewer::run_viewer(); }
