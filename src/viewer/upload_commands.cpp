// The page's commands: pick_attachments, file_info.
#include <span>

#include "viewer/viewer_command.h"

namespace tw::viewer {

std::span<const ViewerCommand> upload_commands() { return {}; }

}  // namespace tw::viewer
