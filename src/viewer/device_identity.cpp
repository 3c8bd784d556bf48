#include "viewer/device_identity.h"

#include "base/error.h"
#include "base/white_space.h"
#include "store/file_io.h"

namespace tw::viewer {

std::string read_device_name(const std::filesystem::path& hostname_file) {
    try {
        const std::string text = store::read_whole_file(hostname_file);
        const std::string_view name = trim(text);
        if (!name.empty()) return std::string(name);
    } catch (const Error&) {
        // An unreadable name file leaves the general name.
    }
    return kDefaultDeviceName;
}

}  // namespace tw::viewer
