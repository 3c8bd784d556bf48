// The page's commands: get_settings, set_setting.
#include <span>

#include "viewer/viewer_command.h"

namespace tw::viewer {

std::span<const ViewerCommand> settings_commands() { return {}; }

}  // namespace tw::viewer
