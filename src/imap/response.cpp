#include "imap/response.h"

#include "base/ascii_text.h"
#include "imap/decimal.h"
#include "imap/errors.h"
#include "imap/lexer.h"

namespace tw::imap {
namespace {

std::optional<Status> status_word(std::string_view word) {
    if (ascii_iequals(word, "OK")) return Status::ok;
    if (ascii_iequals(word, "NO")) return Status::no;
    if (ascii_iequals(word, "BAD")) return Status::bad;
    if (ascii_iequals(word, "PREAUTH")) return Status::preauth;
    if (ascii_iequals(word, "BYE")) return Status::bye;
    return std::nullopt;
}

bool all_digits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// resp-text: an optional [code] and the human text (RFC 3501 section 7.1).
void read_status_text(Lexer& lexer, Response& response) {
    if (lexer.at_end()) return;  // "a1 OK" without text, which some servers send
    lexer.expect_space();
    if (lexer.accept('[')) {
        ResponseCode code;
        code.name = ascii_uppercase(lexer.read_atom(true));
        if (lexer.accept(' ')) code.arguments = std::string(lexer.read_until_close_bracket());
        else if (!lexer.accept(']')) lexer.fail("bad response code");
        response.code = std::move(code);
        lexer.accept(' ');
    }
    response.text = std::string(lexer.rest());
}

// Keywords whose arguments the client reads; others may hold anything.
bool parsed_strictly(std::string_view keyword) {
    for (std::string_view known : {"FETCH", "LIST", "LSUB", "SEARCH", "CAPABILITY", "FLAGS",
                                   "EXISTS", "RECENT", "EXPUNGE"})
        if (keyword == known) return true;
    return false;
}

void read_data(Lexer& lexer, Response& response) {
    if (lexer.at_end()) return;
    lexer.expect_space();
    if (parsed_strictly(response.keyword)) {
        response.data = lexer.read_values_to_end();
        return;
    }
    const std::size_t start = lexer.position();
    try {
        response.data = lexer.read_values_to_end();
    } catch (const ImapError&) {
        // An extension's response we do not read: keep its text instead.
        response.data.clear();
        response.text = std::string(lexer.rest_from(start));
    }
}

Response parse_untagged(Lexer& lexer) {
    Response response;
    response.kind = ResponseKind::untagged;
    lexer.expect_space();
    std::string word = lexer.read_atom();
    if (auto status = status_word(word)) {
        response.status = *status;
        read_status_text(lexer, response);
        return response;
    }
    if (all_digits(word)) {
        const auto number = decimal<std::uint32_t>(word);
        if (!number) lexer.fail("number too large");
        response.number = number;
        lexer.expect_space();
        word = lexer.read_atom();
    }
    response.keyword = ascii_uppercase(word);
    read_data(lexer, response);
    return response;
}

Response parse_tagged(Lexer& lexer) {
    Response response;
    response.kind = ResponseKind::tagged;
    response.tag = lexer.read_atom();
    lexer.expect_space();
    const auto status = status_word(lexer.read_atom());
    if (!status || *status == Status::preauth || *status == Status::bye)
        lexer.fail("tagged response without OK, NO or BAD");
    response.status = *status;
    read_status_text(lexer, response);
    return response;
}

}  // namespace

std::optional<std::uint32_t> Value::number() const {
    if (kind != Kind::atom || !all_digits(text)) return std::nullopt;
    return decimal<std::uint32_t>(text);
}

std::optional<std::string> Value::as_text() const {
    if (kind == Kind::atom || kind == Kind::string) return text;
    return std::nullopt;
}

bool Response::is_data(std::string_view name) const {
    return kind == ResponseKind::untagged && status == Status::none && keyword == name;
}

Response parse_response(std::string_view unit, std::vector<ApartLiteral> apart) {
    Lexer lexer(unit, apart);
    if (lexer.accept('*')) return parse_untagged(lexer);
    if (lexer.accept('+')) {
        Response response;
        response.kind = ResponseKind::continuation;
        lexer.accept(' ');
        response.text = std::string(lexer.rest());
        return response;
    }
    if (lexer.at_end()) lexer.fail("empty response");
    return parse_tagged(lexer);
}

bool ascii_iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

}  // namespace tw::imap
