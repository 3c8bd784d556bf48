// The page's commands: connection_probe, connection_login, connection_resume, connection_disconnect.
#include <span>

#include "viewer/viewer_command.h"

namespace tw::viewer {

std::span<const ViewerCommand> connection_commands() { return {}; }

}  // namespace tw::viewer
