#pragma once
// The desktop client's whole run.
#include <functional>
#include <memory>

#include "shellkit/command_registry.h"

namespace tw::app {

class Desktop;

// The program's command dispatcher, given the running client.
using Dispatcher = std::function<bool(Desktop& desktop, shell::PageCall& call)>;

// Makes the data folder ready and private, takes it for this process (a
// second launch brings the running copy's window forward and ends), opens
// the store and the first window, and runs the event loop until the user
// quits. Returns the exit status: 0, or 101 after writing "error while
// running Tanglewick: <error>" to standard error when the start failed.
// `by_webdriver`: the program was launched by WebDriver, which a build made
// for tests then lets drive its windows.
int run(const Dispatcher& dispatcher, bool by_webdriver);

}  // namespace tw::app
