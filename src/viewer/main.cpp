// The remote viewer: the front end's viewer build in a window of its own,
// showing the mail of a Tanglewick on another computer. It takes no
// command-line options; a build made for tests notices the argument a
// WebDriver session launches it with.
#include <cstdio>
#include <cstdlib>

#include "base/memory_tuning.h"
#include "shellkit/test_launch.h"
#include "viewer/run_viewer.h"

int main(int argc, char** argv) {
    // Every forwarded answer is parsed into fresh memory: the allocator's
    // settings keep the pages of the last one for the next.
    tw::tune_allocator();
    const int status = tw::viewer::run_viewer(tw::shell::launched_by_webdriver(argc, argv));
    // A command still running past the end's grace keeps what it uses; the
    // static destructors would pull that from under it, so the process ends
    // here without them, as the desktop client does.
    std::fflush(nullptr);
    std::_Exit(status);
}
