#pragma once
// A picture of this computer put into a message as a data URL.
#include <cstdint>
#include <filesystem>
#include <string>

namespace tw::service {

// Pictures larger than this are refused: the picture travels inside the
// message's HTML, Base64-encoded, to the page and into every draft saved.
inline constexpr std::uint64_t kMaxPictureBytes = 10 * 1024 * 1024;

inline constexpr const char* kNotAPictureText = "That file is not a picture";
inline constexpr const char* kPictureTooLargeText =
    "That picture is too large to put into a message. Pictures of up to 10 MB can be inserted.";

// "data:<type>;base64,<bytes>" for a picture file: its type is the one its
// name's extension implies and must be an image type. Throws Error
// kNotAPictureText for another name or a file that is not a regular one
// (a FIFO would never end), kPictureTooLargeText above kMaxPictureBytes,
// or the system's text when it cannot be read.
std::string picture_data_url(const std::filesystem::path& path);

}  // namespace tw::service
