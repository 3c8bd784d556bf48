// The check of JSON text without building it: a table of the forms that
// matter, and agreement with the library's own parser on mutated answers.
#include "base/json_check.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include <nlohmann/json.hpp>

namespace tw {
namespace {

struct Case {
    std::string text;
    bool json;
};

TEST(JsonCheck, JudgesTheFormsOfJson) {
    const Case cases[] = {
        {"null", true}, {" true ", true}, {"false\n", true}, {"0", true}, {"-0.5e+10", true}, {"12E3", true},
        {"\"\"", true}, {"[]", true}, {"{}", true}, {" [ 1 , [ ] , { } ] ", true},
        {R"({"a":{"b":[1,"x",null]},"c":"d"})", true},
        {R"("\" \\ \/ \b \f \n \r \t \u00e9 \uD83D\uDE00")", true},
        {"\"th\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\"", true},
        {std::string(10000, '[') + std::string(10000, ']'), true},
        // not JSON
        {"", false}, {"   ", false}, {"nul", false}, {"nulll", false}, {"True", false}, {"01", false},
        {"1.", false}, {".5", false}, {"-", false}, {"1e", false}, {"+1", false}, {"0x10", false},
        {"[1,]", false}, {"[,1]", false}, {"{\"a\":1,}", false}, {"{\"a\"}", false}, {"{a:1}", false},
        {"{\"a\":1 \"b\":2}", false}, {"[1 2]", false}, {"[", false}, {"]", false}, {"{\"a\":[}", false},
        {"1 2", false}, {"{} []", false}, {"\"open", false}, {"\"tab\there\"", false},
        {"\"\\x\"", false}, {"\"\\u12\"", false}, {"\"\\uD83D\"", false}, {"\"\\uDE00\"", false},
        {"\"\\uD83D\\u0041\"", false},
        {"\"\xC0\xAF\"", false},          // overlong
        {"\"\xED\xA0\x80\"", false},      // an encoded surrogate
        {"\"\xF4\x90\x80\x80\"", false},  // beyond U+10FFFF
        {"\"\xC3\"", false},              // cut short
        {"\"\x80\"", false}, {"\"\xFF\"", false},
        {std::string("\"a\0b\"", 5), false}, {std::string(10000, '[') + std::string(9999, ']'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 60));
        EXPECT_EQ(is_json_value(c.text), c.json);
        EXPECT_EQ(nlohmann::json::accept(c.text), c.json);  // the reference agrees on the table
    }
}

// Answers cut, with bytes changed, dropped or doubled at random places
// (a fixed seed): the check and the library's parser say the same.
TEST(JsonCheck, AgreesWithTheLibraryOnMutatedAnswers) {
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    for (int n = 0; n < 5; ++n) {
        rows.push_back({{"id", 1000 + n}, {"subject", "Re: n\xC3\xBAmero " + std::to_string(n) + " \xF0\x9F\x93\x8E"},
                        {"score", -1.25e-3 * n}, {"unread", n % 2 == 0}, {"labels", {"a", nullptr, {{"k", "\t"}}}}});
    }
    const std::string answer = nlohmann::ordered_json{{"rows", rows}, {"total", 50000}}.dump();
    const std::string alphabet = "{}[]\",:\\u0123456789abcdefDE-+.e truefalsenull\x80\xC3\xA9\xF0\xED\x01";
    std::mt19937 random(20261216);
    int disagreements = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string text = answer;
        const int changes = 1 + static_cast<int>(random() % 3);
        for (int n = 0; n < changes && !text.empty(); ++n) {
            const std::size_t at = random() % text.size();
            switch (random() % 4) {
            case 0: text[at] = alphabet[random() % alphabet.size()]; break;
            case 1: text.erase(at, 1); break;
            case 2: text.insert(at, 1, text[at]); break;
            default: text.resize(at); break;
            }
        }
        if (is_json_value(text) != nlohmann::json::accept(text)) {
            ++disagreements;
            ADD_FAILURE() << "they differ on: " << text;
            if (disagreements > 5) return;
        }
    }
}

}  // namespace
}  // namespace tw
