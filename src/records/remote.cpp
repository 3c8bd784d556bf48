#include "records/remote.h"

#include "base/hex.h"
#include "records/codec.h"

namespace tw::records {
namespace {

// Form decoding: "+" is a space, "%XX" one byte; a "%" without two hex
// digits after it stays as it is.
std::string form_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c == '%' && i + 2 < text.size() && hex_digit_value(text[i + 1]) >= 0 &&
                   hex_digit_value(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex_digit_value(text[i + 1]) * 16 + hex_digit_value(text[i + 2])));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// The pairs of the query as the object form of the record: the reader refuses
// a declared key that comes twice and skips the other pairs.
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
    return detail::read_source<UploadQuery>(detail::Source(object));
}

}  // namespace tw::records
