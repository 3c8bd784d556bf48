/*
 * Turns accounts, folders and messages into the names an export uses on disk. export_name_parts
 * produces a list of parts with the account first, and the label, eml and mbox functions are meant
 * to be given that same list. unique_path probes the disk for a free name; the others compute
 * theirs from their arguments, with the local time zone added for the root name.
 */
#include "archive/export_names.h"

#include <ctime>
#include <system_error>

#include "content/names/attachment_names.h"
#include "base/utf8.h"

namespace tw::archive {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t eml_subject_characters = 80;

// Does not follow links, so a link whose target is gone still counts as a name in use.
bool exists_here(const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

// Empty pieces are kept: "a//b" gives "a", "" and "b", and empty text gives one empty part. The
// separator must not be empty, since it would match at 0 and the loop would never end.
std::vector<std::string> split(std::string_view text, std::string_view separator) {
    std::vector<std::string> parts;
    for (;;) {
        const std::size_t at = text.find(separator);
        parts.emplace_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + separator.size());
    }
}

// Counts decoded characters, not bytes, so the cut does not fall inside a multi-byte character.
std::string first_characters(std::string_view text, std::size_t count) {
    std::size_t at = 0;
    for (std::size_t n = 0; n < count && at < text.size(); ++n) {
        char32_t ignored = 0;
        at += utf8::decode_one(text, at, ignored);
    }
    return std::string(text.substr(0, at));
}

// The broken-down time; a time that cannot be shown gives 1970.
std::tm time_parts(std::int64_t when, bool local) {
    std::time_t time = static_cast<std::time_t>(when);
    std::tm parts{};
    if ((local ? localtime_r(&time, &parts) : gmtime_r(&time, &parts)) == nullptr) {
        time = 0;
        gmtime_r(&time, &parts);
    }
    return parts;
}

}  // namespace

fs::path unique_path(const fs::path& path) {
    if (!exists_here(path)) return path;
    // The split is at the last dot, so "Work.old.mbox" becomes "Work.old (2).mbox", and a name
    // without a dot gets the number at its end.
    const std::string stem = path.stem().string();
    const std::string extension = path.extension().string();
    for (unsigned long n = 2;; ++n) {
        fs::path candidate = path.parent_path() / (stem + " (" + std::to_string(n) + ")" + extension);
        if (!exists_here(candidate)) return candidate;
    }
}

std::string export_root_name(std::int64_t now) {
    const std::tm parts = time_parts(now, true);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d", &parts);
    return "Tanglewick export " + std::string(text);
}

std::vector<std::string> export_name_parts(std::string_view account_name, const ExportFolderName& folder) {
    std::vector<std::string> parts{sanitize_attachment_name(account_name)};
    if (folder.local) {
        parts.emplace_back(local_folder_part);
        for (const auto& part : split(folder.name, "/")) parts.push_back(sanitize_attachment_name(part));
        return parts;
    }
    const std::string display = folder.role == "inbox" ? std::string("Inbox") : folder.name;
    // An empty delimiter means the name is one part; split could not handle it.
    if (folder.delimiter.empty()) {
        parts.push_back(sanitize_attachment_name(display));
    } else {
        // Splitting comes before sanitizing, while the delimiter is still there to be found: with
        // ".", "Lists.dev" gives two parts.
        for (const auto& part : split(display, folder.delimiter)) parts.push_back(sanitize_attachment_name(part));
    }
    return parts;
}

std::string export_folder_label(const std::vector<std::string>& parts) {
    std::string label;
    // Starts at 1 to leave out the account.
    for (std::size_t i = 1; i < parts.size(); ++i) {
        if (i > 1) label += " \u203A ";
        label += parts[i];
    }
    return label;
}

fs::path eml_folder_directory(const fs::path& root, const std::vector<std::string>& parts) {
    fs::path directory = root;
    for (const auto& part : parts) directory /= part;
    return directory;
}

MboxLocation mbox_folder_location(const fs::path& root, const std::vector<std::string>& parts) {
    MboxLocation location{root, {}};
    // Written as i + 1 < size because size() - 1 would wrap around for an empty list. Work, Lists
    // and dev give root/Work/Lists and "dev.mbox".
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) location.directory /= parts[i];
    location.file_name = (parts.empty() ? std::string("attachment") : parts.back()) + ".mbox";
    return location;
}

std::string eml_base_name(std::int64_t date, std::string_view subject) {
    // UTC keeps the name the same in whatever time zone the export runs; date 0 with subject
    // "Hello" gives "1970-01-01 0000 Hello" before sanitizing.
    const std::tm parts = time_parts(date, false);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H%M", &parts);
    return sanitize_attachment_name(std::string(text) + " " + first_characters(subject, eml_subject_characters));
}

}  // namespace tw::archive
