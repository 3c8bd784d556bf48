#pragma once
// The two small files beside the store that describe the store key:
// "store.json" (Meta) and "keys.json" (KeyFile). The reader checks kinds
// only; lengths and digits of the texts are the callers' to check.
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "records/record.h"

namespace tw::records {

struct Meta {
    std::uint32_t version = 1;  // written as 1, never compared
    std::string check;          // 32 lower-case hexadecimal digits

    bool operator==(const Meta&) const = default;
};

struct KeyFile {
    std::uint32_t version = 1;
    std::string salt;     // 32 upper-case hexadecimal digits
    std::string wrapped;  // 128 upper-case hexadecimal digits
    bool saved = false;   // the user has saved the recovery key

    bool operator==(const KeyFile&) const = default;
};

// The file's bytes: "{", one two-space-indented member per line, "}", and
// no final line break.
std::string serialize_meta(const Meta& meta);
std::string serialize_key_file(const KeyFile& key_file);

// Read a file's whole content; every field is required. Throw ReadError.
Meta parse_meta(std::string_view text);
KeyFile parse_key_file(std::string_view text);

template <>
struct Record<Meta> {
    static constexpr std::string_view name = "Meta";
    static constexpr Travel travel = Travel::both;
    static constexpr auto fields = std::tuple{
        field("version", &Meta::version),
        field("check", &Meta::check),
    };
};

template <>
struct Record<KeyFile> {
    static constexpr std::string_view name = "KeyFile";
    static constexpr Travel travel = Travel::both;
    static constexpr auto fields = std::tuple{
        field("version", &KeyFile::version),
        field("salt", &KeyFile::salt),
        field("wrapped", &KeyFile::wrapped),
        field("saved", &KeyFile::saved),
    };
};

}  // namespace tw::records
