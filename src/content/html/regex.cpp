#define PCRE2_CODE_UNIT_WIDTH 8
#include "content/html/regex.h"

#include <pcre2.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/error.h"

namespace tw::content {

struct Regex::Code {
    pcre2_code* code = nullptr;
    ~Code() { pcre2_code_free(code); }
};

namespace {

struct MatchData {
    explicit MatchData(const pcre2_code* code) : data(pcre2_match_data_create_from_pattern(code, nullptr)) {}
    ~MatchData() { pcre2_match_data_free(data); }
    MatchData(const MatchData&) = delete;
    MatchData& operator=(const MatchData&) = delete;
    pcre2_match_data* data;
};

}  // namespace

Regex::Regex(std::string_view pattern) : code_(std::make_unique<Code>()) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    code_->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                PCRE2_UTF | PCRE2_UCP, &error, &offset, nullptr);
    if (code_->code == nullptr) {
        PCRE2_UCHAR message[256];
        pcre2_get_error_message(error, message, sizeof message);
        log_diagnostic("regular expression does not compile: " +
                       std::string(reinterpret_cast<const char*>(message)));
        std::abort();
    }
    // Without JIT support the interpreter gives the same matches.
    pcre2_jit_compile(code_->code, PCRE2_JIT_COMPLETE);
}

Regex::~Regex() = default;

bool Regex::search(std::string_view subject) const {
    MatchData match(code_->code);
    const int rc = pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0,
                               match.data, nullptr);
    return rc >= 0;
}

void Regex::for_each_match(std::string_view subject, const std::function<void(RegexMatch)>& on_match) const {
    MatchData match(code_->code);
    PCRE2_SIZE start = 0;
    std::uint32_t options = 0;
    while (start <= subject.size()) {
        const int rc = pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(),
                                   start, options, match.data, nullptr);
        if (rc < 0) return;
        // The first call checked the whole subject; every later start lies
        // on a character boundary of it.
        options = PCRE2_NO_UTF_CHECK;
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(match.data);
        on_match(RegexMatch{ovector[0], ovector[1]});
        // An empty match would repeat forever; step over one character.
        if (ovector[1] == ovector[0]) {
            start = ovector[1] + 1;
            while (start < subject.size() && (static_cast<unsigned char>(subject[start]) & 0xC0) == 0x80) ++start;
        } else {
            start = ovector[1];
        }
    }
}

}  // namespace tw::content
