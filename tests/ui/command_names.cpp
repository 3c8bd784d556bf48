// Prints the commands a page can call as the program serves them, for the
// front end's test that holds its own table of commands against them:
// {"program": [every name of the command table], "shell": [those of the
// names given as arguments that the shell serves for the calling window]}.
#include <iostream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "service/commands/command_table.h"
#include "shellkit/command_registry.h"
#include "shellkit/window_commands.h"

int main(int argc, char** argv) {
    nlohmann::json program = nlohmann::json::array();
    for (std::string_view name : tw::commands::command_names()) program.push_back(std::string(name));

    // The same registry the shell fills when it starts; the commands are
    // only looked up here, never run, so they need no running shell.
    tw::shell::CommandRegistry registry;
    tw::shell::register_window_commands(registry, {});
    nlohmann::json shell = nlohmann::json::array();
    for (int i = 1; i < argc; ++i) {
        if (registry.find(argv[i]) != nullptr) shell.push_back(argv[i]);
    }

    std::cout << nlohmann::json{{"program", program}, {"shell", shell}}.dump() << '\n';
    return 0;
}
