#pragma once
// Files of an export that appear under their final names only once whole.
// Each is written under a hidden temporary name in the folder of its final
// name and moved to a free final name when all its bytes are written, so
// that an export that is killed, cancelled or fails never leaves a cut
// message under a name that looks like mail; a cancel or a failure also
// removes the temporary file, a kill leaves it hidden.
#include <cstdint>
#include <filesystem>

#include "archive/private_file.h"

namespace tw::archive {

// Hands out the temporary names of one export's files: a leading dot hides
// them from the file chooser the import is started from, and they end in
// ".part", which no final name of an export has (".eml", ".mbox"), so
// `unique_path` of a later file never lands on one. Numbered in the order
// asked, so that two files of one export never share one.
class TemporaryNames {
public:
    std::filesystem::path next(const std::filesystem::path& directory);

private:
    std::uint64_t count_ = 0;
};

// What a finished file must outlast.
enum class Durability {
    process_end,  // its bytes handed to the system: a killed program loses none
    power_cut,    // also synced to the disk, and its new name with it
};

class WholeFileWriter {
public:
    // Creates the temporary file (0600) in the folder of `final_path`,
    // taking the next free temporary name. Throws FileError.
    WholeFileWriter(std::filesystem::path final_path, TemporaryNames& names);
    WholeFileWriter(const WholeFileWriter&) = delete;
    WholeFileWriter& operator=(const WholeFileWriter&) = delete;
    // Removes the temporary file unless the file was finished.
    ~WholeFileWriter();

    BufferedFileWriter& out() { return out_; }

    // Writes out the buffered bytes, closes the file and renames it to
    // `unique_path` of the final path, never over an existing file; answers
    // the name it took. Throws FileError; the temporary file then goes when
    // the writer does.
    std::filesystem::path finish(Durability durability);

private:
    std::filesystem::path final_path_;
    std::filesystem::path temporary_path_;
    BufferedFileWriter out_;
    bool finished_ = false;
};

}  // namespace tw::archive
