// The page's commands: rpc.
#include <span>

#include "viewer/viewer_command.h"

namespace tw::viewer {

std::span<const ViewerCommand> forwarded_commands() { return {}; }

}  // namespace tw::viewer
