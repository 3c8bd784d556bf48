/*
 * Turns a picture file into a data URL. The cheap tests come first: the type implied by the name,
 * then the kind of file and its size, and only then is the content read.
 */
#include "service/picture_files.h"

#include <system_error>

#include "base/base64.h"
#include "base/error.h"
#include "content/names/attachment_names.h"
#include "store/file_io.h"

namespace tw::service {
namespace fs = std::filesystem;
namespace {

bool is_picture_type(const std::string& type) { return type.size() >= 6 && type.starts_with("image/"); }

}  // namespace

std::string picture_data_url(const fs::path& path) {
    const std::string type = content_type_for_name(path.filename().string());
    if (!is_picture_type(type)) throw Error(kNotAPictureText);
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (error) throw Error(error.message());
    // fs::status follows symbolic links, so a link to a regular picture file passes.
    if (!fs::is_regular_file(status)) throw Error(kNotAPictureText);
    const std::uintmax_t size = fs::file_size(path, error);
    if (error) throw Error(error.message());
    if (size > kMaxPictureBytes) throw Error(kPictureTooLargeText);
    const std::string bytes = store::read_whole_file(path);
    // It may have grown since it was measured.
    if (bytes.size() > kMaxPictureBytes) throw Error(kPictureTooLargeText);
    // Base64 writes four characters for every three bytes, so a picture of exactly 10,485,760
    // bytes becomes 13,981,016 characters.
    return "data:" + type + ";base64," + base64_encode(bytes);
}

}  // namespace tw::service
