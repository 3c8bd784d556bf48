#pragma once
// Strict reading of JSON text: one value, members kept in the order of the
// text, every repeated key refused, nothing but white space after the value,
// and the byte offset of every value kept so that a reader can say where a
// fault lies.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"

namespace tw {

struct JsonMember;

// One value of the text. Scalars live in `scalar`; an object's members and an
// array's elements keep the order in which the text gives them.
struct JsonNode {
    nlohmann::json::value_t type = nlohmann::json::value_t::null;
    nlohmann::json scalar;  // null, boolean, number or string
    std::vector<JsonMember> members;
    std::vector<JsonNode> elements;
    std::size_t end = 0;  // bytes of the text read when the value was complete
};

struct JsonMember {
    std::string key;
    JsonNode value;
};

// A fault in JSON text. The message ends with " at line L column C".
class JsonTextError : public Error {
public:
    JsonTextError(const std::string& detail, std::string_view text, std::size_t offset);
};

// Objects and arrays nest at most this deep; deeper text is refused rather
// than risking the stack.
inline constexpr std::size_t kJsonMaxDepth = 128;

// Parses the whole text into one value. Fails with JsonTextError for text
// that is not JSON (invalid UTF-8 included), "duplicate field `k`" for a key
// repeated in one object, "trailing characters" after the value and
// "recursion limit exceeded" beyond kJsonMaxDepth.
JsonNode parse_json_text(std::string_view text);

// True when arrays and objects in the JSON text nest deeper than `limit`.
// Brackets inside strings do not count; the text need not be valid JSON
// (a parse judges that). Walks the text once, without recursion, so that a
// caller can refuse deep text before parsing it.
bool json_nests_deeper_than(std::string_view text, std::size_t limit);

// "line L column C" for the position after `offset` bytes of `text`: lines
// count from 1, the column is the number of bytes read on that line.
std::string json_text_position(std::string_view text, std::size_t offset);

}  // namespace tw
