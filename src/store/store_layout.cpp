#include "store/store_layout.h"

#include <array>
#include <fstream>

#include "store/file_io.h"

namespace tw::store {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view plain_sqlite_header{"SQLite format 3\0", 16};

// A database file with content that is not plain SQLite is encrypted. An
// empty file is a database not yet written.
bool database_is_encrypted(const fs::path& file) {
    std::error_code error;
    if (!fs::is_regular_file(file, error) || fs::file_size(file, error) == 0 || error) return false;
    std::ifstream in(file, std::ios::binary);
    std::array<char, 16> head{};
    in.read(head.data(), head.size());
    const auto got = static_cast<std::size_t>(in.gcount());
    return std::string_view(head.data(), got) != plain_sqlite_header;
}

bool holds_sealed_message(const fs::path& mail) {
    std::error_code error;
    fs::recursive_directory_iterator it(mail, fs::directory_options::skip_permission_denied, error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (it->path().extension() == ".tgx") return true;
    }
    return false;
}

}  // namespace

bool store_has_mail(const fs::path& data_dir) {
    return entry_exists(data_dir / database_file_name) || entry_exists(data_dir / mail_folder_name);
}

bool store_has_sealed_data(const fs::path& data_dir) {
    return database_is_encrypted(data_dir / database_file_name) ||
           holds_sealed_message(data_dir / mail_folder_name);
}

}  // namespace tw::store
