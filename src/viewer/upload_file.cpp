/*
 * Reads a local file whole and sends it to the Host of the open session. upload_file settles the
 * display name first, then has read_attachable check and read the file on a blocking thread while
 * it waits for the bytes. The session is looked up after that, so the token sent is the one in
 * force once reading is done.
 */
#include "viewer/upload_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "base/error.h"
#include "base/os_error.h"
#include "base/utf8.h"
#include "store/file_io.h"
#include "viewer/blocking_work.h"
#include "viewer/host_client.h"
#include "viewer/required_session.h"

namespace tw::viewer {
namespace {
namespace fs = std::filesystem;

// The file's bytes, once its metadata shows a regular file within the limit.
std::string read_attachable(const fs::path& path, const std::string& name) {
    const std::string too_large = name + " is larger than 50 MB, which is too big to attach";
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) throw Error(os_error_text(errno));
    if (!S_ISREG(info.st_mode)) throw Error(name + " is not a file");
    // A file of exactly 52428800 bytes passes; one byte more is refused before it is read.
    if (static_cast<std::uintmax_t>(info.st_size) > kUploadLimit) throw Error(too_large);
    std::string bytes = store::read_whole_file(path);
    // It may have grown since its size was read.
    if (bytes.size() > kUploadLimit) throw Error(too_large);
    return bytes;
}

}  // namespace

nlohmann::ordered_json upload_file(ViewerState& state, ViewerPlatform& platform, const fs::path& path) {
    const fs::path file_name = path.filename();
    // A path ending in a slash has an empty file name, so "/tmp/x/" stops here.
    if (file_name.empty() || file_name == "." || file_name == "..") throw Error("That is not a file");
    // File names may hold any bytes, but this one goes into error texts and the request.
    const std::string name = utf8::make_valid(file_name.native());
    const std::string bytes = run_blocking(platform, [&] { return read_attachable(path, name); });
    const HostSession session = required_session(state);
    JsonResult reply =
        session.client->upload(session.base_url + "/v1/upload", session.token, name, bytes, host_timeouts::upload);
    if (auto* error = std::get_if<HostError>(&reply)) throw Error(error->text());
    return std::move(std::get<nlohmann::ordered_json>(reply));
}

}  // namespace tw::viewer
