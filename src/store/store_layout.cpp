#include "store/store_layout.h"

#include "store/db/connection.h"
#include "store/file_io.h"

namespace tw::store {
namespace fs = std::filesystem;
namespace {

// A database file with content that is not plain SQLite is encrypted. An
// empty file is a database not yet written.
bool database_is_encrypted(const fs::path& file) {
    std::error_code error;
    if (!fs::is_regular_file(file, error) || fs::file_size(file, error) == 0 || error) return false;
    return !db::is_plain_sqlite(file);
}

bool holds_sealed_message(const fs::path& mail) {
    std::error_code error;
    fs::recursive_directory_iterator it(mail, fs::directory_options::skip_permission_denied, error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (it->path().extension() == sealed_message_extension) return true;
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
