#pragma once
// Sealed files other than messages (staged attachments, remote uploads, the
// remote server's key file), all sealed with the store key and the
// associated data "tgx1:file", and the rule by which a file to attach is
// unsealed: only when it lies in the staging area, outside staging/open.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "store/file_io.h"
#include "store/sealed_file.h"

namespace tw::store {

inline constexpr std::string_view staging_folder_name = "staging";
// The staging subfolder of plain copies handed to the desktop's opener.
inline constexpr std::string_view staging_open_folder_name = "open";

// Seals the bytes and replaces `target` in one step. Throws Error of the key
// cache or the file system.
void write_sealed_file(const std::filesystem::path& data_dir, const std::filesystem::path& target,
                       std::string_view bytes);

// A sealed file of the staging area written a piece at a time as its
// content arrives (an upload read from the network), so that the content is
// never held whole. It appears under its name only once `commit` returned;
// ended without that, nothing of it stays.
class SealedFileWriter {
public:
    // Takes the store key and opens the temporary file. Throws Error of the
    // key cache or the file system.
    SealedFileWriter(const std::filesystem::path& data_dir, const std::filesystem::path& target);

    // Throws Error with the system's text.
    void write(std::string_view piece);
    // Writes the tag and puts the file in place, durably. Throws Error with
    // the system's text.
    void commit();

private:
    PieceSealer sealer_;
    FileReplacement file_;
    std::filesystem::path folder_;
    std::vector<std::uint8_t> sealed_;  // the last piece's ciphertext
};

// The opened content of a sealed file. Throws Error with the system's text,
// the key cache's or the sealed-file errors.
std::string read_sealed_file(const std::filesystem::path& data_dir, const std::filesystem::path& path);

// The content of a file to attach: a file of at least 16 bytes starting with
// "TGX1" that lies under the staging folder (whole path components, links
// followed) but not under staging/open is opened; every other file is
// returned as read. Throws Error as read_sealed_file.
std::string read_attachment_file(const std::filesystem::path& data_dir, const std::filesystem::path& path);

}  // namespace tw::store
