#pragma once
// The message files a transaction writes for rows that may never commit.
//
// A transaction that stores messages first notes their account and message
// ids in a journal of its own, a small file under mail/.uncommitted of the
// data directory, and only then writes their files. The journal goes once
// the transaction has committed, or has rolled back and removed the files.
// A process that dies in between (killed, crashed) leaves the journal
// behind, and the next start (remove_uncommitted_files) removes every file
// it names that no row owns. Why this and not a sweep of the message files
// that have no row:
// - Speed: the start reads one small folder, nearly always empty, instead
//   of walking every message file of a store that may hold 100,000.
// - Id reuse: ids that a rollback freed are handed out again, and the new
//   row's file has the old name. A file is removed only when no row of its
//   account and id exists, so a file that a later row took over stays.
// - Concurrency: a journal is locked (flock) from its creation until its
//   transaction ends, by a lock the system drops however the process ends,
//   and the sweep reads only journals it can lock itself. It checks the
//   rows and removes the files under the database's write lock, which every
//   transaction that inserted rows holds until it ends, so it never removes
//   a file whose transaction is still open.
// The journal survives the end of the process, not a power cut: it is not
// synced, since a commit under synchronous=NORMAL may not survive one either.
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace tw::store::db {

// The message file of one stored message.
struct MessageFileName {
    std::int64_t account_id = 0;
    std::int64_t message_id = 0;

    bool operator==(const MessageFileName&) const = default;
};

// mail/.uncommitted of the data directory.
std::filesystem::path uncommitted_folder(const std::filesystem::path& data_dir);

// The journal of one open transaction.
class UncommittedJournal {
public:
    UncommittedJournal() = default;
    UncommittedJournal(UncommittedJournal&& other) noexcept;
    UncommittedJournal& operator=(UncommittedJournal&& other) noexcept;
    UncommittedJournal(const UncommittedJournal&) = delete;
    UncommittedJournal& operator=(const UncommittedJournal&) = delete;
    // Closes the journal and leaves it for the next start's sweep.
    ~UncommittedJournal() { leave(); }

    // Notes the names before their files are written, making and locking
    // the journal under `data_dir` first when there is none yet. Throws
    // Error with the system's text, or when the files of one transaction
    // would go to two data directories.
    void add(const std::filesystem::path& data_dir, std::span<const MessageFileName> names);

    // Every file named is its committed row's, or removed: the journal goes.
    void discard() noexcept;
    // Closes the journal and leaves it for the next start's sweep.
    void leave() noexcept;

private:
    void create(const std::filesystem::path& data_dir);

    int fd_ = -1;
    std::filesystem::path path_;
    std::filesystem::path data_dir_;
};

// A journal whose transaction ended without discarding it, locked by its
// holder until it is removed or dropped.
class EndedJournal {
public:
    EndedJournal(int fd, std::filesystem::path path, std::vector<MessageFileName> names)
        : fd_(fd), path_(std::move(path)), names_(std::move(names)) {}
    EndedJournal(EndedJournal&& other) noexcept;
    EndedJournal& operator=(EndedJournal&&) = delete;
    EndedJournal(const EndedJournal&) = delete;
    EndedJournal& operator=(const EndedJournal&) = delete;
    // Lets go of the journal; it stays for the next sweep.
    ~EndedJournal();

    // The names of the whole lines the journal holds (a line the end of its
    // process cut short is left out).
    const std::vector<MessageFileName>& names() const { return names_; }
    // Removes the journal, once its files are dealt with. Never throws.
    void remove() noexcept;

private:
    int fd_ = -1;
    std::filesystem::path path_;
    std::vector<MessageFileName> names_;
};

// The ended journals of the data directory, each locked; journals of
// transactions still open (locked by their holders) are passed over, as is
// any file that cannot be opened or read. None when there is no folder.
std::vector<EndedJournal> take_ended_journals(const std::filesystem::path& data_dir);

}  // namespace tw::store::db
