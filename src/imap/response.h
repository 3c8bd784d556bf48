#pragma once
// The typed form of one server response (RFC 3501 section 7): a tagged
// completion, an untagged status or data response, or a continuation
// request. Data responses keep their arguments as a tree of values, which
// the readers in typed_data.h and fetch.h turn into the records the
// synchronisation uses.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "imap/apart_literal.h"

namespace tw::imap {

// One argument of a data response: an atom (numbers are atoms of digits),
// a string (quoted or literal, as raw bytes), NIL, or a parenthesised list.
struct Value {
    enum class Kind { atom, string, nil, list };
    Kind kind = Kind::nil;
    std::string text;          // atom text or string bytes
    std::vector<Value> items;  // list members

    bool is_list() const { return kind == Kind::list; }
    // The atom as a 32-bit unsigned number, when it is one.
    std::optional<std::uint32_t> number() const;
    // A string or an atom as text; NIL and lists give nothing.
    std::optional<std::string> as_text() const;
};

enum class ResponseKind { tagged, untagged, continuation };

enum class Status { none, ok, no, bad, preauth, bye };

// A bracketed response code such as [UIDVALIDITY 3857529045].
struct ResponseCode {
    std::string name;       // upper case
    std::string arguments;  // the raw text after the name, without the brackets
};

struct Response {
    ResponseKind kind = ResponseKind::untagged;
    std::string tag;                   // tagged responses only
    Status status = Status::none;      // OK, NO, BAD, PREAUTH, BYE; none for data
    std::optional<ResponseCode> code;  // status responses only
    std::string text;                  // human text of a status or continuation
    std::optional<std::uint32_t> number;  // "* 23 EXISTS", "* 4 FETCH (...)"
    std::string keyword;                  // data responses, upper case
    std::vector<Value> data;              // the values after the keyword

    bool is_data(std::string_view name) const;  // an untagged data response of that keyword
};

// Parses one complete response as the framer delivers it, without the final
// CRLF: its text with every literal inside but those in `apart`, whose bytes
// are moved into the values. Throws ImapError (protocol) with a short reason
// when the bytes are not a response.
Response parse_response(std::string_view unit, std::vector<ApartLiteral> apart = {});

bool ascii_iequals(std::string_view a, std::string_view b);

}  // namespace tw::imap
