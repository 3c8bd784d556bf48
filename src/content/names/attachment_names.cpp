#include "content/names/attachment_names.h"

#include <algorithm>
#include <array>
#include <utility>

#include "base/ascii_text.h"
#include "base/utf8.h"
#include "base/white_space.h"

namespace tw {
namespace {

constexpr std::size_t kMaxNameChars = 150;
// Linux refuses longer file-name components (NAME_MAX).
constexpr std::size_t kMaxNameBytes = 255;
// An extension longer than this is not worth keeping when a name is cut.
constexpr std::size_t kMaxKeptExtensionBytes = 32;

bool is_reserved_character(char32_t c) {
    switch (c) {
        case U'\\': case U'/': case U':': case U'*': case U'?':
        case U'"': case U'<': case U'>': case U'|':
            return true;
        default:
            return utf8::is_control(c) || utf8::is_bidi_format(c);
    }
}

std::string_view strip_trailing_dots_and_spaces(std::string_view s) {
    while (!s.empty() && (s.back() == '.' || s.back() == ' ')) s.remove_suffix(1);
    return s;
}

// White space around the name, then any dots and spaces at its end: the
// parts Windows ignores, so "evil.exe. " still runs as an .exe there.
std::string_view trim_name(std::string_view s) { return strip_trailing_dots_and_spaces(trim(s)); }

bool is_device_name(std::string_view name) {
    const auto stem = trim(name.substr(0, std::min(name.find('.'), name.size())));
    const std::string upper = ascii_uppercase(stem);
    if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") return true;
    return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) &&
           upper[3] >= '0' && upper[3] <= '9';
}

// Cuts a name to the byte limit, keeping a short final extension so that
// the file still opens with the right program.
std::string fit_byte_limit(const std::string& name) {
    if (name.size() <= kMaxNameBytes) return name;
    std::string_view extension;
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0 && name.size() - dot <= kMaxKeptExtensionBytes) {
        extension = std::string_view(name).substr(dot);
    }
    const std::string_view stem = std::string_view(name).substr(0, name.size() - extension.size());
    std::string cut(utf8::cut_at_boundary(stem, kMaxNameBytes - extension.size()));
    cut.append(extension);
    return std::string(trim_name(cut));
}

constexpr std::array<std::pair<std::string_view, std::string_view>, 27> kTypesByExtension{{
    {"md", "text/plain"},
    {"txt", "text/plain"},
    {"log", "text/plain"},
    {"htm", "text/html"},
    {"html", "text/html"},
    {"csv", "text/csv"},
    {"ics", "text/calendar"},
    {"json", "application/json"},
    {"xml", "application/xml"},
    {"pdf", "application/pdf"},
    {"zip", "application/zip"},
    {"doc", "application/msword"},
    {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {"xls", "application/vnd.ms-excel"},
    {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {"ppt", "application/vnd.ms-powerpoint"},
    {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    {"eml", "message/rfc822"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"bmp", "image/bmp"},
    {"webp", "image/webp"},
    {"svg", "image/svg+xml"},
    {"mp3", "audio/mpeg"},
    {"mp4", "video/mp4"},
}};

constexpr std::array<std::string_view, 82> kDangerousExtensions{
    "exe", "com", "scr", "pif", "bat", "cmd", "msi", "msp", "mst", "msix", "appx",
    "appinstaller", "application", "appref-ms", "ps1", "ps1xml", "ps2", "psc1", "psm1", "psd1",
    "vbs", "vbe", "vb", "js", "jse", "ws", "wsf", "wsc", "wsh", "hta", "cpl", "jar", "lnk",
    "url", "website", "reg", "inf", "scf", "msc", "gadget", "chm", "hlp", "iso", "img", "vhd",
    "vhdx", "dll", "sys", "ocx", "xll", "wll", "py", "pyw", "sh", "diagcab",
    "settingcontent-ms", "library-ms", "search-ms", "desktop", "kdelnk", "deb", "rpm",
    "appimage", "snap", "flatpak", "flatpakref", "flatpakrepo", "run", "bin", "elf", "so", "ko",
    "bash", "zsh", "csh", "ksh", "fish", "pl", "rb", "php", "lua", "tcl"};

}  // namespace

std::string sanitize_attachment_name(std::string_view name) {
    std::u32string chars = utf8::decode(name);
    if (chars.size() > kMaxNameChars) chars.resize(kMaxNameChars);
    std::replace_if(chars.begin(), chars.end(), is_reserved_character, U'_');
    std::string result = fit_byte_limit(std::string(trim_name(utf8::encode(chars))));
    if (result.empty()) return "attachment";
    if (is_device_name(result)) return "_" + result;
    return result;
}

std::filesystem::path safe_file_path(const std::filesystem::path& folder, std::string_view name) {
    return folder / std::filesystem::path(sanitize_attachment_name(name));
}

std::string lowercase_extension(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    return ascii_lowercase(dot == std::string_view::npos ? name : name.substr(dot + 1));
}

std::string content_type_for_name(std::string_view name) {
    // Every extension in the table is plain ASCII, and no non-ASCII capital
    // lower-cases to one of its letters, so ASCII lower-casing decides alike.
    const std::string extension = lowercase_extension(name);
    for (const auto& [ext, type] : kTypesByExtension) {
        if (ext == extension) return std::string(type);
    }
    return "application/octet-stream";
}

bool is_dangerous_attachment(std::string_view name) {
    // Invalid bytes never read as white space, a dot or a table letter.
    const std::string_view trimmed = trim_name(name);
    const std::size_t dot = trimmed.rfind('.');
    if (dot == std::string_view::npos) return false;
    const std::string extension = ascii_lowercase(trimmed.substr(dot + 1));
    return std::find(kDangerousExtensions.begin(), kDangerousExtensions.end(), extension) !=
           kDangerousExtensions.end();
}

std::string dangerous_attachment_text(std::string_view safe_name) {
    return "\"" + std::string(safe_name) +
           "\" is a program or script, which can harm your computer, so Tanglewick will not open it. If you trust "
           "the sender, save it and open it yourself.";
}

std::string suggested_save_name(std::string_view attachment_name) {
    std::string name = sanitize_attachment_name(attachment_name);
    for (char& c : name) {
        if (c != '.') break;
        c = '_';
    }
    return name;
}

}  // namespace tw
