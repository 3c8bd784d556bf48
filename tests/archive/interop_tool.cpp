// Drives the library from the Python interoperability test: writes and
// reads backup and mbox files with JSON lines on standard input and output
// (bytes as Base64).
//   interop_tool write-backup TARGET PASSWORD   < {"kind","value","data"} lines
//   interop_tool read-backup FILE PASSWORD      > {"kind","value","data"} lines,
//                                                 or {"error","fault","messages_read"} and exit 1
//   interop_tool write-mbox FILE                < {"sender","date","raw","seen","flagged"} lines
//   interop_tool read-mbox FILE                 > {"raw","seen","flagged","skipped","oversized"} lines
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "archive/backup_reader.h"
#include "archive/backup_writer.h"
#include "archive/mbox_flags.h"
#include "archive/mbox_reader.h"
#include "archive/mbox_writer.h"
#include "archive/private_file.h"
#include "base/base64.h"

namespace {

using nlohmann::json;
using namespace tw::archive;

// Answers raw bytes in a string, which may contain NUL. Bad Base64 throws, and main turns that
// into exit code 2.
std::string decoded(const json& text) {
    const auto bytes = tw::base64_decode(text.get<std::string>());
    if (!bytes) throw std::runtime_error("bad Base64");
    return {bytes->begin(), bytes->end()};
}

// The names are part of what the Python side reads. A damaged backup leaves the switch by its
// break, and a value outside the enumeration would get the same answer.
const char* fault_name(BackupFault fault) {
    switch (fault) {
    case BackupFault::not_a_backup: return "not_a_backup";
    case BackupFault::wrong_password: return "wrong_password";
    case BackupFault::damaged: break;
    }
    return "damaged";
}

// Records are written in the order of the input lines, with the kind's number cast unchecked to
// the enumeration. The writer is finished only after the last line; a line that is not valid JSON,
// an empty one included, throws past that call.
int write_backup(const std::string& target, const std::string& password) {
    auto writer = create_backup_writer(target, password);
    for (std::string line; std::getline(std::cin, line);) {
        const json record = json::parse(line);
        write_backup_record(*writer, static_cast<BackupRecordKind>(record["kind"].get<int>()), record["value"],
                            decoded(record["data"]));
    }
    finish_backup_writer(*writer);
    return 0;
}

// Prints each record as soon as it is read, so the records before a fault are already out when the
// error line follows as the last one. The reader is declared outside the try block so that the
// handler can still ask it for its count.
int read_backup(const std::string& path, const std::string& password) {
    BackupReaderPtr reader;
    try {
        reader = open_backup_reader(path, password);
        for (;;) {
            BackupRecord record = read_backup_record(*reader);
            std::cout << json{{"kind", record.kind}, {"value", record.value}, {"data", tw::base64_encode(record.data)}}
                      << "\n";
            // The end record is printed like the others and is the only way to leave the loop
            // without an exception.
            if (record.kind == static_cast<std::uint8_t>(BackupRecordKind::end)) return 0;
        }
    } catch (const BackupError& error) {
        // The reader is still null when opening failed, for example on a wrong password, and the
        // count is then 0. Exit code 1 means a fault in the backup; other exceptions pass on to
        // main and give 2.
        std::cout << json{{"error", error.what()},
                          {"fault", fault_name(error.fault())},
                          {"messages_read", reader ? message_records_read(*reader) : 0}}
                  << "\n";
        return 1;
    }
}

// Messages go through one buffered writer in input order, and the file is synced and closed only
// after the last of them. A bad line throws before that step.
int write_mbox(const std::string& path) {
    BufferedFileWriter out(create_private_file(path));
    for (std::string line; std::getline(std::cin, line);) {
        const json m = json::parse(line);
        out.write(write_mbox_message(m["sender"].get<std::string>(), m["date"].get<std::int64_t>(), decoded(m["raw"]),
                                     m["seen"].get<bool>(), m["flagged"].get<bool>()));
    }
    out.sync_and_close();
    return 0;
}

// The reader calls the lambda once per message, which gives one output line each. The flags come
// from the message's own bytes, while "oversized" is what the reader itself noted.
int read_mbox_file(const std::string& path) {
    read_mbox(path, [](MboxMessage& message) {
        const MboxFlags flags = mbox_message_flags(message.bytes);
        std::cout << json{{"raw", tw::base64_encode(message.bytes)},
                          {"seen", flags.seen},
                          {"flagged", flags.flagged},
                          {"skipped", flags.skipped},
                          {"oversized", message.oversized}}
                  << "\n";
    });
    return 0;
}

}  // namespace

// The argument count includes the program's name, so a command with two operands needs 4. An
// unknown command or a wrong count falls through to the usage text. Errors go to standard error,
// which keeps standard output to JSON lines alone.
int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    try {
        if (command == "write-backup" && argc == 4) return write_backup(argv[2], argv[3]);
        if (command == "read-backup" && argc == 4) return read_backup(argv[2], argv[3]);
        if (command == "write-mbox" && argc == 3) return write_mbox(argv[2]);
        if (command == "read-mbox" && argc == 3) return read_mbox_file(argv[2]);
    } catch (const std::exception& error) {
        std::cerr << "interop_tool: " << error.what() << "\n";
        return 2;
    }
    std::cerr << "usage: interop_tool write-backup|read-backup|write-mbox|read-mbox ...\n";
    return 2;
}
