#pragma once
// One column of the search index's current row, read from the index's
// content table only as far as a scan of it needs.
#include <sqlite3.h>

#include <memory>
#include <string>

namespace tw::store::db {

// A buffer for a column's text, handed from one query to the next so that
// a long column's buffer is not asked of the system (and its pages faulted
// in) again for every search.
struct TextBuffer {
    std::unique_ptr<char[]> bytes;
    int capacity = 0;
};

// The text of one column of the row an index cursor is on. It is read in
// growing pieces through incremental I/O on the index's content table
// ("<table>_content", column "c<n>"), so that a long column is read only as
// far as it is scanned and no other column of the row is read at all. A
// value that cannot be read so (a NULL) is taken whole from the index. The
// bytes already read stay where they are until the next load.
class ColumnText {
public:
    ColumnText(sqlite3* handle, const std::string& content_table, int column, TextBuffer buffer = {});
    ~ColumnText();
    ColumnText(const ColumnText&) = delete;
    ColumnText& operator=(const ColumnText&) = delete;

    // Starts on the cursor's current row (a no-op when already on it).
    // Answers the library's result code.
    int load(const Fts5ExtensionApi* api, Fts5Context* fts);

    // nullptr for a NULL value.
    const char* data() const { return data_; }
    int size() const { return size_; }
    bool whole() const { return size_ == total_; }
    // Where the text read so far stops scanning exactly as the whole text
    // would: its end once whole, else just after its last ASCII byte that is
    // neither a letter nor a digit (the tokenizer always cuts there).
    int scannable() const { return scannable_; }

    // Gives up the buffer (the text is gone with it), for another reader.
    TextBuffer take_buffer();

    // Reads on: as much again as was read (at most 64 KiB), or the rest.
    int read_more();
    int read_all();

private:
    int read_to(int end);

    sqlite3* handle_;
    std::string table_;
    std::string column_name_;
    int column_;
    sqlite3_blob* blob_ = nullptr;
    sqlite3_int64 rowid_ = 0;
    bool loaded_ = false;
    TextBuffer buffer_;
    const char* data_ = nullptr;
    int size_ = 0;
    int total_ = 0;
    int scannable_ = 0;
};

}  // namespace tw::store::db
