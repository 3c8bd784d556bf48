// The desktop client. It takes no command-line options; a build made for
// tests notices the argument a WebDriver session launches it with.
#include <cstdio>
#include <cstdlib>

#include "app/browser_args.h"
#include "app/run.h"
#include "base/memory_tuning.h"
#include "service/commands/dispatcher.h"

int main(int argc, char** argv) {
    tw::tune_allocator();
    const int status = tw::app::run(tw::commands::invoke_handler, tw::app::launched_by_webdriver(argc, argv));
    // Synchronisation, indexing and encryption threads run until the process
    // ends; ending here without the static destructors keeps them from
    // touching process-wide state that is being torn down. The database's
    // journal makes an interrupted write safe.
    std::fflush(nullptr);
    std::_Exit(status);
}
