#pragma once
// The viewer's dispatcher: the page calls that the viewer itself serves,
// read, run (at once or as a task) and answered here.
#include <memory>
#include <string_view>
#include <vector>

#include "shellkit/command_registry.h"
#include "viewer/viewer_platform.h"
#include "viewer/viewer_state.h"

namespace tw::viewer {

// True when the name is one of the viewer's commands; the call is then
// answered, at once or when its task completes (a failure as the user's
// text). False, with the call untouched, for any other name, which the
// shell refuses as unknown. Never throws.
bool viewer_invoke_handler(const std::shared_ptr<ViewerState>& state, ViewerPlatform& platform,
                           shell::PageCall& call);

// The names the dispatcher takes, for checks of the table.
std::vector<std::string_view> viewer_command_names();

}  // namespace tw::viewer
