#include "records/remote.h"

#include "records/codec.h"

namespace tw::records {
namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Form decoding: "+" is a space, "%XX" one byte; a "%" without two hex
// digits after it stays as it is.
std::string form_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c == '%' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 && hex_digit(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2])));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

bool is_declared_key(std::string_view key) {
    bool declared = false;
    std::apply([&](const auto&... f) { ((declared = declared || f.key == key), ...); }, Record<UploadQuery>::fields);
    return declared;
}

// The pairs of the query as the object form of the record: a declared key may
// come once, other pairs are skipped by the reader.
JsonNode query_object(std::string_view query) {
    JsonNode object;
    object.type = nlohmann::json::value_t::object;
    while (!query.empty()) {
        auto amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (pair.empty()) continue;
        auto eq = pair.find('=');
        std::string key = form_decode(pair.substr(0, eq));
        std::string value = eq == std::string_view::npos ? std::string() : form_decode(pair.substr(eq + 1));
        if (is_declared_key(key)) {
            for (const JsonMember& member : object.members) {
                if (member.key == key) throw ReadError("duplicate field `" + key + "`");
            }
        }
        JsonNode text;
        text.type = nlohmann::json::value_t::string;
        text.scalar = std::move(value);
        object.members.push_back(JsonMember{std::move(key), std::move(text)});
    }
    return object;
}

}  // namespace

UploadQuery read_upload_query(std::string_view query) {
    JsonNode object = query_object(query);
    try {
        UploadQuery out;
        detail::read_into(detail::Source(object, false), out);
        return out;
    } catch (const detail::Fault& fault) {
        throw ReadError(fault.text);
    }
}

}  // namespace tw::records
