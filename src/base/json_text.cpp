#include "base/json_text.h"

#include <iterator>
#include <optional>
#include <unordered_set>

namespace tw {
namespace {

using Json = nlohmann::json;

// Walks the text for the JSON library and leaves in *cursor how far it has
// read, which is where each parse event stands.
class CountingIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    CountingIterator(const char* at, const char** cursor) : at_(at), cursor_(cursor) {}
    reference operator*() const { return *at_; }
    CountingIterator& operator++() {
        ++at_;
        *cursor_ = at_;
        return *this;
    }
    CountingIterator operator++(int) {
        CountingIterator before = *this;
        ++*this;
        return before;
    }
    bool operator==(const CountingIterator& other) const { return at_ == other.at_; }

private:
    const char* at_;
    const char** cursor_;
};

bool is_number_byte(char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The library's parse error reads "[json.exception…] parse error at line L,
// column C: <detail>"; the detail is what the user of the text needs.
std::string parse_error_detail(const std::string& what) {
    auto column = what.find("column ");
    auto colon = what.find(": ", column == std::string::npos ? 0 : column);
    return colon == std::string::npos ? what : what.substr(colon + 2);
}

struct Fault {
    std::string detail;
    std::size_t offset;
};

// Builds the JsonNode tree from the library's parse events.
class TreeBuilder {
public:
    TreeBuilder(std::string_view text, const char** cursor) : text_(text), cursor_(cursor) {}

    bool null() { return scalar(Json::value_t::null, Json(nullptr), read()); }
    bool boolean(bool value) { return scalar(Json::value_t::boolean, Json(value), read()); }
    bool number_integer(Json::number_integer_t value) {
        return scalar(Json::value_t::number_integer, Json(value), number_end());
    }
    bool number_unsigned(Json::number_unsigned_t value) {
        return scalar(Json::value_t::number_unsigned, Json(value), number_end());
    }
    bool number_float(Json::number_float_t value, const Json::string_t&) {
        return scalar(Json::value_t::number_float, Json(value), number_end());
    }
    bool string(Json::string_t& value) {
        return scalar(Json::value_t::string, Json(std::move(value)), read());
    }
    bool binary(Json::binary_t&) { return fail("binary values are not JSON"); }

    bool start_object(std::size_t) { return open(Json::value_t::object); }
    bool start_array(std::size_t) { return open(Json::value_t::array); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(Json::string_t& name) {
        if (!keys_.back().insert(name).second) return fail("duplicate field `" + name + "`");
        open_.back()->members.push_back(JsonMember{std::move(name), JsonNode{}});
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
        if (!fault_) fault_ = Fault{parse_error_detail(error.what()), read()};
        return false;
    }

    std::optional<Fault>& fault() { return fault_; }
    JsonNode& root() { return root_; }

private:
    std::size_t read() const { return static_cast<std::size_t>(*cursor_ - text_.data()); }

    // A number is known complete only once the byte after it has been read.
    std::size_t number_end() const {
        std::size_t offset = read();
        if (offset > 0 && !is_number_byte(text_[offset - 1])) --offset;
        return offset;
    }

    bool fail(std::string detail) {
        fault_ = Fault{std::move(detail), read()};
        return false;
    }

    // Where the next value goes: the root, the open array's next element or
    // the value of the member whose key came last.
    JsonNode& slot() {
        if (open_.empty()) return root_;
        JsonNode& parent = *open_.back();
        if (parent.type == Json::value_t::array) return parent.elements.emplace_back();
        return parent.members.back().value;
    }

    bool scalar(Json::value_t type, Json value, std::size_t end) {
        JsonNode& node = slot();
        node.type = type;
        node.scalar = std::move(value);
        node.end = end;
        return true;
    }

    bool open(Json::value_t type) {
        if (open_.size() >= kJsonMaxDepth) return fail("recursion limit exceeded");
        JsonNode& node = slot();
        node.type = type;
        open_.push_back(&node);
        keys_.emplace_back();
        return true;
    }

    bool close() {
        open_.back()->end = read();
        open_.pop_back();
        keys_.pop_back();
        return true;
    }

    std::string_view text_;
    const char** cursor_;
    JsonNode root_;
    // Parents do not grow while a child is open, so these stay valid.
    std::vector<JsonNode*> open_;
    std::vector<std::unordered_set<std::string>> keys_;
    std::optional<Fault> fault_;
};

std::size_t skip_space(std::string_view text, std::size_t offset) {
    while (offset < text.size() && is_json_space(text[offset])) ++offset;
    return offset;
}

}  // namespace

JsonTextError::JsonTextError(const std::string& detail, std::string_view text, std::size_t offset)
    : Error(detail + " at " + json_text_position(text, offset)) {}

bool json_nests_deeper_than(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (const char c : text) {
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

std::string json_text_position(std::string_view text, std::size_t offset) {
    if (offset > text.size()) offset = text.size();
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    return "line " + std::to_string(line) + " column " + std::to_string(offset - line_start);
}

JsonNode parse_json_text(std::string_view text) {
    const char* cursor = text.data();
    TreeBuilder builder(text, &cursor);
    CountingIterator first(text.data(), &cursor);
    CountingIterator last(text.data() + text.size(), &cursor);
    bool complete = Json::sax_parse(first, last, &builder, nlohmann::json::input_format_t::json,
                                    /*strict=*/false);
    if (!complete || builder.fault()) {
        Fault fault = builder.fault().value_or(Fault{"invalid JSON", text.size()});
        throw JsonTextError(fault.detail, text, fault.offset);
    }
    JsonNode root = std::move(builder.root());
    std::size_t rest = skip_space(text, root.end);
    if (rest < text.size()) throw JsonTextError("trailing characters", text, rest + 1);
    return root;
}

}  // namespace tw
