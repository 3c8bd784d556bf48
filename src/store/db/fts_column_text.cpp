#include "store/db/fts_column_text.h"

#include <algorithm>
#include <utility>

namespace tw::store::db {
namespace {

// Most columns are read whole in one piece of this size; a longer one in
// pieces that grow up to the last size, so that little is read past the
// point where the scan stops.
constexpr int first_piece = 8 * 1024;
constexpr int last_piece = 64 * 1024;

bool is_ascii_separator(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x80 && !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'));
}

}  // namespace

ColumnText::ColumnText(sqlite3* handle, const std::string& content_table, int column, TextBuffer buffer)
    : handle_(handle), table_(content_table), column_name_("c" + std::to_string(column)), column_(column),
      buffer_(std::move(buffer)) {}

ColumnText::~ColumnText() {
    if (blob_) sqlite3_blob_close(blob_);
}

int ColumnText::load(const Fts5ExtensionApi* api, Fts5Context* fts) {
    const sqlite3_int64 rowid = api->xRowid(fts);
    if (loaded_ && rowid == rowid_) return SQLITE_OK;
    loaded_ = false;
    data_ = nullptr;
    size_ = total_ = scannable_ = 0;
    const int opened = blob_ ? sqlite3_blob_reopen(blob_, rowid)
                             : sqlite3_blob_open(handle_, "main", table_.c_str(), column_name_.c_str(), rowid, 0, &blob_);
    if (opened != SQLITE_OK) {
        // A handle that failed to move is of no further use.
        if (blob_) sqlite3_blob_close(blob_);
        blob_ = nullptr;
        const char* text = nullptr;
        int bytes = 0;
        if (const int rc = api->xColumnText(fts, column_, &text, &bytes); rc != SQLITE_OK) return rc;
        data_ = text;
        size_ = total_ = scannable_ = bytes;
    } else {
        total_ = sqlite3_blob_bytes(blob_);
        if (total_ > buffer_.capacity) {
            buffer_.bytes.reset();  // before the larger one is asked for
            buffer_ = {std::make_unique_for_overwrite<char[]>(static_cast<std::size_t>(total_)), total_};
        }
        data_ = buffer_.bytes ? buffer_.bytes.get() : "";  // an empty text, not a NULL
        if (const int rc = read_to(std::min(total_, first_piece)); rc != SQLITE_OK) return rc;
    }
    rowid_ = rowid;
    loaded_ = true;
    return SQLITE_OK;
}

TextBuffer ColumnText::take_buffer() {
    loaded_ = false;
    data_ = nullptr;
    size_ = total_ = scannable_ = 0;
    return std::exchange(buffer_, {});
}

int ColumnText::read_more() { return read_to(size_ + std::min(total_ - size_, std::clamp(size_, first_piece, last_piece))); }

int ColumnText::read_all() { return read_to(total_); }

int ColumnText::read_to(int end) {
    if (end <= size_) return SQLITE_OK;
    if (const int rc = sqlite3_blob_read(blob_, buffer_.bytes.get() + size_, end - size_, size_); rc != SQLITE_OK)
        return rc;
    const int before = size_;
    size_ = end;
    if (whole()) {
        scannable_ = size_;
        return SQLITE_OK;
    }
    for (int at = size_ - 1; at >= before; --at)
        if (is_ascii_separator(buffer_.bytes[static_cast<std::size_t>(at)])) {
            scannable_ = at + 1;
            break;
        }
    return SQLITE_OK;
}

}  // namespace tw::store::db
