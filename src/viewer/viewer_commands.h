#pragma once
// The viewer's dispatcher: the page calls that the viewer itself serves,
// read, run and answered here.
#include <string_view>
#include <vector>

#include "shellkit/command_registry.h"
#include "viewer/viewer_state.h"

namespace tw::viewer {

// True when the name is one of the viewer's commands; the call is then
// answered (its failure as the user's text). False, with the call untouched,
// for any other name, which the shell refuses as unknown. Never throws.
bool viewer_invoke_handler(ViewerState& state, shell::PageCall& call);

// The names the dispatcher takes, for checks of the table.
std::vector<std::string_view> viewer_command_names();

}  // namespace tw::viewer
