// The page's commands: open_attachment, save_attachment.
#include <span>

#include "viewer/viewer_command.h"

namespace tw::viewer {

std::span<const ViewerCommand> attachment_commands() { return {}; }

}  // namespace tw::viewer
