#pragma once
// Reading and writing records (see records/record.h) and the kinds they are
// made of. Readers throw ReadError with the reader's text and nothing else.
//
//   read_value:    from a JSON value already parsed (command arguments,
//                  remote-call bodies, the accounts of a backup)
//   read_node:     from text already parsed by parse_json_text (a body
//                  whose syntax was judged apart from its fit)
//   read_text:     straight from text: members in text order, a repeated key
//                  refused, nothing but white space after the value, and the
//                  fault's line and column appended to the error
//   write_compact: text without white space, keys in declaration order
//   to_value:      a JSON value, whose keys then sort in ascending byte order
//   write_pretty:  two-space indented text, no final line break
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/json_dump.h"
#include "base/json_text.h"
#include "records/detail/reading.h"
#include "records/detail/writing.h"
#include "records/read_error.h"

namespace tw::records {

namespace detail {

// Reads a T from a source that is not text: faults come out as ReadError with
// the reader's text alone.
template <class T>
T read_source(const Source& from) {
    try {
        T out{};
        read_into(from, out);
        return out;
    } catch (const Fault& fault) {
        throw ReadError(fault.text);
    }
}

// Parses `text` strictly and hands its root to `read`; faults come out as
// ReadError with their line and column.
template <class Read>
auto read_text_root(std::string_view text, Read&& read) {
    try {
        JsonNode root = parse_json_text(text);
        return read(Source(root));
    } catch (const JsonTextError& error) {
        throw ReadError(error.what());
    } catch (const Fault& fault) {
        throw ReadError(fault.text + " at " + json_text_position(text, fault.offset));
    }
}

}  // namespace detail

template <class T>
T read_value(const nlohmann::json& value) {
    return detail::read_source<T>(detail::Source(value));
}

template <class T>
T read_node(const JsonNode& node) {
    return detail::read_source<T>(detail::Source(node));
}

template <class T>
T read_text(std::string_view text) {
    return detail::read_text_root(text, [](const detail::Source& root) {
        T out{};
        detail::read_into(root, out);
        return out;
    });
}

template <class T>
std::string write_compact(const T& value) {
    std::string out;
    detail::write_text(out, value);
    return out;
}

template <class T>
nlohmann::json to_value(const T& value) {
    return detail::write_kind<nlohmann::json>(value);
}

template <class T>
std::string write_pretty(const T& value) {
    return dump_json_pretty(detail::write_kind<nlohmann::ordered_json>(value));
}

}  // namespace tw::records
