/*
 * Fills a store with mail invented from fixed word lists: accounts first, then folders, then the
 * messages of one folder after another, newest first. A Generator with a fixed seed supplies the
 * random choices, and the dates are counted back from the current clock, so texts repeat between
 * runs while dates move. A message is built as a Row, inserted into the message and search tables,
 * and also rendered as raw mail text kept in memory. The rows are committed together; the raw
 * texts are written as message files after that, matched to their rows by position alone.
 */
#include "ui/mail_fixture.h"

#include <array>
#include <cstdlib>
#include <ctime>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "base/worker_pool.h"
#include "store/db/message_rows.h"
#include "store/db/query.h"
#include "store/db/schema.h"
#include "store/db/transaction.h"
#include "store/message_files.h"

namespace tw::test {
namespace {

namespace db = store::db;

struct FolderSeed {
    std::int64_t id;
    std::int64_t account;
    const char* path;
    const char* role;
    int count;  // -1: the big inbox
    bool selectable = true;
    bool local = false;
};

// Other tests rely on these values: job_window_test.cpp moves the messages of folder 1 into folder
// 40, and main_window_test.cpp expects exactly 25 rows in "Old projects". `account` is a position
// in `accounts` counted from 1. Paths use '/', the delimiter stored with the folder.
constexpr std::array folders{
    FolderSeed{1, 1, "INBOX", "inbox", -1},
    FolderSeed{2, 1, "Drafts", "drafts", 8},
    FolderSeed{3, 1, "Sent", "sent", 300},
    FolderSeed{4, 1, "Archive", "archive", 500},
    FolderSeed{5, 1, "Junk", "junk", 15},
    FolderSeed{6, 1, "Trash", "trash", 40},
    FolderSeed{7, 1, "Clients", "", 0, false},
    FolderSeed{8, 1, "Clients/Aurora", "", 60},
    FolderSeed{9, 1, "Clients/Beacon", "", 45},
    FolderSeed{10, 1, "Clients/Beacon/Invoices", "", 30},
    FolderSeed{11, 1, "Reports", "", 80},
    FolderSeed{20, 2, "INBOX", "inbox", 450},
    FolderSeed{21, 2, "Sent", "sent", 90},
    FolderSeed{22, 2, "Drafts", "drafts", 3},
    FolderSeed{23, 2, "Trash", "trash", 20},
    FolderSeed{24, 2, "Travel", "", 35},
    FolderSeed{25, 2, "Receipts", "", 70},
    FolderSeed{30, 3, "INBOX", "inbox", 120},
    FolderSeed{31, 3, "Sent", "sent", 60},
    FolderSeed{32, 3, "Archive", "archive", 40},
    FolderSeed{33, 3, "Trash", "trash", 10},
    FolderSeed{40, 1, "Old projects", "", 25, true, true},
    FolderSeed{41, 1, "Old projects/2019", "", 12, true, true},
    FolderSeed{42, 2, "Letters", "", 18, true, true},
};

struct AccountSeed {
    const char* label;
    const char* email;
    const char* name;
    const char* colour;
};

// The order sets the account ids: the first entry becomes 1, the second 2, the third 3. Moving an
// entry would hand its folders to another account. Tests also look for the label "Work" in menus
// and in the export's path.
constexpr std::array accounts{
    AccountSeed{"Work", "mara.lind@northwind.example", "Mara Lind", "#f26a1b"},
    AccountSeed{"Personal", "mara@fastpost.example", "Mara Lind", "#4e8f6e"},
    AccountSeed{"Studio", "hello@lindworks.example", "Lind Works", "#3b7dd8"},
};

// Some names hold letters outside ASCII, so headers, search rows and the page meet multi-byte
// UTF-8.
constexpr std::array first_names{"Ann",  "Bruno", "Chiara", "Dmitri", "Elif",  "Farah", "Gustav", "Hana", "Ivo",
                                 "Jonas", "Keiko", "Lars",   "Maren",  "Nils",  "Olga",  "Pablo",  "Rosa", "Sami",
                                 "Tove", "Viktor", "Wen",    "Yusuf",  "Zoë",   "Émile", "Åsa"};
constexpr std::array last_names{"Lee",   "Berg", "Costa", "Novak", "Yilmaz", "Haddad", "Ek",   "Sato",  "Marić", "Weber",
                                "Tanaka", "Holm", "Fischer", "Dahl", "Ivanova", "Ruiz", "Moreau", "Silva", "Aalto", "Nyström"};
constexpr std::array domains{"aurora.example", "beacon.example", "mailbox.example", "kettle.example"};
// The search test in main_window_test.cpp types "budget" and waits for a marked match, so that
// word has to stay among the topics. Entries start with an ASCII letter, which subject() relies on
// when it capitalizes the first byte.
constexpr std::array topics{"budget",          "launch plan",    "invoice 2024-118", "site visit",     "contract renewal",
                            "quarterly report", "press kit",      "brand colours",    "team offsite",   "printer quote",
                            "hiring plan",      "roadmap",        "user interviews",  "travel booking", "workshop agenda",
                            "server migration", "photo selection", "newsletter draft"};
constexpr std::array sentences{
    "Thanks for sending this over so quickly.",      "I had a look at the numbers and they seem right to me.",
    "Could we move the call to Thursday afternoon?", "Attached is the latest version with your comments.",
    "Let me know if anything is missing before Friday.", "The team liked the second option best.",
    "We still need a decision on the printer.",      "I will be out of office next week, Sami covers for me.",
    "Here is a short summary of where we are.",      "Please check the dates once more before we book."};

// Its methods share one random sequence and move it on with their draws. An added draw, a new
// folder or another inbox size therefore changes the content generated after that point.
class Generator {
public:
    explicit Generator(std::uint32_t seed) : random_(seed) {}

    template <class List>
    const char* pick(const List& list) {
        // The list must not be empty, since the remainder is taken by its size.
        return list[random_() % list.size()];
    }
    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(random_) < p; }
    // Answers 0 to n - 1; n must be above zero.
    int below(int n) { return static_cast<int>(random_() % static_cast<std::uint32_t>(n)); }

    std::string subject() {
        std::string topic = pick(topics);
        std::string capital = topic;
        capital[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(capital[0])));
        // Values 0 to 6 choose a pattern and 7 falls to the default, so about one subject in eight
        // is the bare capitalized topic.
        switch (below(8)) {
            case 0: return "Re: " + topic;
            case 1: return "Fwd: " + topic;
            case 2: return capital + " — next steps";
            case 3: return "Question about the " + topic;
            case 4: return "Updated " + topic;
            case 5: return "\"" + topic + "\" notes";
            case 6: return "Reminder: " + topic + " on Thursday";
            default: return capital;
        }
    }

    std::string preview() {
        std::string out = pick(sentences);
        // The loop runs once more than the number drawn: 0, 1 or 2 adds one, two or three
        // sentences, giving two to four in total, possibly with repeats.
        for (int i = below(3); i >= 0; --i) out.append(" ").append(pick(sentences));
        return out;
    }

    std::pair<std::string, std::string> person() {
        std::string first = pick(first_names);
        std::string last = pick(last_names);
        std::string addr = first + "." + last + "@" + pick(domains);
        // Lowercasing goes byte by byte. The cast matters for names like "Zoë", whose UTF-8 bytes
        // can be negative as char, which tolower does not accept.
        for (char& c : addr) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return {first + " " + last, addr};
    }

private:
    std::mt19937 random_;
};

// The member order matters: fill_mail sets up its markup message by position, from `account`
// through `size`, and leaves the flags false.
struct Row {
    std::int64_t account = 0;
    std::int64_t folder = 0;
    std::string subject, from_name, from_addr, to_text, preview;
    std::int64_t date = 0, size = 0;
    bool seen = false, flagged = false, draft = false, attach = false;
};

void insert(db::Connection& connection, std::int64_t id, const Row& r) {
    // The same number goes into the message's fts_id and the search row's rowid. That is the link
    // from a search hit back to its message, so both inserts must use it.
    const std::int64_t fts_id = db::preferred_fts_id(r.date, id);
    db::execute(connection,
                "INSERT INTO messages(id, account_id, folder_id, subject, from_name, from_addr, to_text, date, size, "
                "seen, flagged, draft, has_attach, preview, fts_id, att_indexed) "
                "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, 1)",
                {id, r.account, r.folder, r.subject, r.from_name, r.from_addr, r.to_text, r.date, r.size, r.seen,
                 r.flagged, r.draft, r.attach, r.preview, fts_id});
    db::execute(connection,
                "INSERT INTO msg_fts(rowid, subject, sender, recipients, body, attachments) "
                "VALUES(?1, ?2, ?3, ?4, ?5, '')",
                {fts_id, r.subject, r.from_name + " " + r.from_addr, r.to_text, r.preview});
}

// The message as a server would have sent it: its headers and, as its
// body, the preview.
std::string raw_message(const Row& r) {
    char date[64];
    const std::time_t at = r.date;
    std::tm parts{};
    ::gmtime_r(&at, &parts);
    // The time was broken down in UTC, which is what makes the fixed +0000 right.
    std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S +0000", &parts);
    // The quotes keep a name with angle brackets, like the markup message's sender, from being
    // read as an address. Without a name the bare address stands alone.
    const std::string from = r.from_name.empty() ? r.from_addr : "\"" + r.from_name + "\" <" + r.from_addr + ">";
    return "From: " + from + "\r\nTo: " + r.to_text + "\r\nSubject: " + r.subject + "\r\nDate: " + date +
           "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + r.preview + "\r\n";
}

}  // namespace

void fill_mail(store::db::Connection& connection, const std::filesystem::path& data_dir, int big_inbox) {
    std::vector<std::pair<std::int64_t, std::string>> raws;  // account, message; ids run from 1
    Generator g(20240611);
    const std::int64_t now = std::time(nullptr);
    // One transaction spans all the inserts; committing thousands of rows singly would make the
    // setup slow.
    db::Transaction tx(connection);
    std::int64_t account_id = 0;
    for (const AccountSeed& a : accounts) {
        // The part after the '@' gives the server names, for example imap.northwind.example. The
        // .example ending is reserved, so they lead to no real host.
        std::string domain = std::string(a.email).substr(std::string(a.email).find('@') + 1);
        db::execute(connection,
                    "INSERT INTO accounts(id, name, email, display_name, color, username, imap_host, imap_port, "
                    "imap_security, smtp_host, smtp_port, smtp_security) "
                    "VALUES(?1, ?2, ?3, ?4, ?5, ?3, ?6, 993, 'tls', ?7, 465, 'tls')",
                    {++account_id, a.label, a.email, a.name, a.colour, "imap." + domain, "smtp." + domain});
    }
    std::int64_t id = 0;
    for (const FolderSeed& f : folders) {
        std::string path = f.path;
        // The last path segment: "Clients/Beacon/Invoices" gives "Invoices", and a path without a
        // slash is kept whole.
        std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
        db::execute(connection,
                    "INSERT INTO folders(id, account_id, path, name, delim, role, selectable, local) "
                    "VALUES(?1, ?2, ?3, ?4, '/', ?5, ?6, ?7)",
                    {f.id, f.account, path, name, f.role, f.selectable, f.local});
        const AccountSeed& owner = accounts[static_cast<std::size_t>(f.account - 1)];
        const int count = f.count < 0 ? big_inbox : f.count;
        const bool outgoing = std::string(f.role) == "sent" || std::string(f.role) == "drafts";
        // The average seconds between messages, spreading 400 or more over about three years: 6000
        // messages give 94608000 / 6000 = 15768. Smaller folders use the spacing of 400, so they
        // cover less time, and an empty folder causes no division by zero.
        const std::int64_t gap = std::max<std::int64_t>(60, 3 * 365 * 86400 / std::max(count, 400));
        std::int64_t date = now - 300 - g.below(1800);
        for (int i = 0; i < count; ++i) {
            Row r;
            r.account = f.account;
            r.folder = f.id;
            // The owner writes what lies in sent and drafts folders; elsewhere a random person
            // writes to the owner.
            auto [name_from, addr_from] = outgoing ? std::pair<std::string, std::string>{owner.name, owner.email} : g.person();
            r.from_name = g.chance(0.1) ? "" : name_from;
            r.from_addr = addr_from;
            if (outgoing) {
                auto [to_name, to_addr] = g.person();
                // Every third draft has no recipient yet: of eight, those at i = 2 and 5. The
                // person is drawn regardless.
                r.to_text = std::string(f.role) == "drafts" && i % 3 == 2 ? "" : to_name + " <" + to_addr + ">";
            } else {
                r.to_text = std::string(owner.name) + " <" + owner.email + ">";
            }
            r.subject = g.subject();
            r.preview = g.preview();
            r.date = date;
            r.attach = g.chance(0.12);
            // Size and attachment flag are values for the list only; the raw message stays a short
            // plain text with no attachment.
            r.size = 1500 + g.below(30000) + (r.attach ? g.below(3'000'000) : 0);
            // Outgoing mail counts as read. Elsewhere the 40 newest are unread with a chance of 45
            // percent and older ones with 3, so unread mail gathers at the top.
            r.seen = outgoing || !(i < 40 ? g.chance(0.45) : g.chance(0.03));
            r.flagged = g.chance(0.03);
            r.draft = std::string(f.role) == "drafts";
            insert(connection, ++id, r);
            raws.emplace_back(r.account, raw_message(r));
            // Steps back by a fifth of the gap plus a random part below eight fifths, which
            // averages one gap. For 15768 that is 3153 plus 0 to 25227 seconds, so dates strictly
            // fall as ids rise within a folder.
            date -= gap / 5 + g.below(static_cast<int>(gap * 8 / 5));
        }
    }
    // Markup in server texts must reach the page as text.
    Row odd{1, 1, "<b>Quarterly numbers</b> & <script>window.__pwned = true</script>", "<img src=x onerror=alert(1)> Mallory",
            "mallory@evil.example", "Mara Lind <mara.lind@northwind.example>", "Markup in the preview <i>stays</i> text.",
            now - 60, 4200};
    // Generated dates lie at least 300 seconds back, so this one at 60 is the inbox's newest. It
    // comes on top of `big_inbox`, so the inbox ends up with one message more than asked for.
    insert(connection, ++id, odd);
    raws.emplace_back(odd.account, raw_message(odd));
    db::execute(connection, "INSERT INTO settings(key, value) VALUES('columns', 'status,star,from,subject,preview,folder,attach,date')", {});
    tx.commit();
    // Gathers the query planner's statistics, which describe the filled tables only when this runs
    // after the inserts.
    connection.execute_batch("ANALYZE");
    std::vector<store::MessageFileContent> files;
    files.reserve(raws.size());
    // The id is rebuilt from the position: entry 0 belongs to message 1. This holds because each
    // insert takes the next id and is followed by exactly one entry in `raws`; a message inserted
    // without one would shift the files after it.
    for (std::size_t at = 0; at < raws.size(); ++at)
        files.push_back({raws[at].first, static_cast<std::int64_t>(at + 1), raws[at].second});
    // The rows are already committed here, so an exception while writing files does not take them
    // back.
    WorkerPool writers(3, "fixture-files");
    store::write_message_files(data_dir, files, writers);
}

}  // namespace tw::test
