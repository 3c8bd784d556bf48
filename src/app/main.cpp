// The desktop client. It takes no command-line options.
#include <cstdio>
#include <cstdlib>

#include "app/run.h"
#include "base/memory_tuning.h"
#include "service/commands/dispatcher.h"

int main() {
    tw::return_large_buffers_to_the_system();
    const int status = tw::app::run(tw::commands::invoke_handler);
    // Synchronisation, indexing and encryption threads run until the process
    // ends; ending here without the static destructors keeps them from
    // touching process-wide state that is being torn down. The database's
    // journal makes an interrupted write safe.
    std::fflush(nullptr);
    std::_Exit(status);
}
