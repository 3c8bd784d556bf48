// The remote viewer: the front end's viewer build in a window of its own,
// showing the mail of a Tanglewick on another computer.
#include "base/memory_tuning.h"
#include "viewer/run_viewer.h"

int main() {
    // Every forwarded answer is parsed into fresh memory: the allocator's
    // settings keep the pages of the last one for the next.
    tw::tune_allocator();
    return tw::viewer::run_viewer();
}
