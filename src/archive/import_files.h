#pragma once
// The files a user picks for an import: which are single messages, their
// names and dates as the import reports them, and reading an eml file with
// a size cap and a chance to stop between reads.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "archive/mbox_reader.h"

namespace tw::archive {

// The last component of the path as text (invalid UTF-8 replaced), empty
// when there is none.
std::string import_file_name(const std::filesystem::path& path);

// True when the name's extension (after its last "."; a name whose only "."
// is its first character has none) is "eml" in any letter case.
bool is_eml_file_name(std::string_view name);

// The file's size and modification time (Unix seconds); 0 for what cannot
// be read, and for a time before 1970.
struct ImportFileFacts {
    std::uint64_t size = 0;
    std::int64_t modified = 0;
};
ImportFileFacts import_file_facts(const std::filesystem::path& path);

// The sum of the files' sizes, a file whose size cannot be read counting 0.
std::uint64_t total_file_size(const std::vector<std::filesystem::path>& paths);

// The whole eml file, or nothing when it is larger than `max_bytes` (it is
// then not read). `between_reads` runs after every 1 MiB read and may throw
// to stop. Throws FileError when the file cannot be opened or read.
std::optional<std::string> read_eml_file(const std::filesystem::path& path,
                                         const std::function<void()>& between_reads = {},
                                         std::size_t max_bytes = max_imported_message_bytes);

}  // namespace tw::archive
