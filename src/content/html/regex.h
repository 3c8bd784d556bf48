#pragma once
// A compiled PCRE2 pattern (UTF and Unicode properties on, JIT when the
// platform has it), safe to share between threads. Matching never recurses
// on the C stack, so long subjects such as data: URLs are fine.
#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

namespace tw::content {

struct RegexMatch {
    std::size_t start;
    std::size_t end;
};

class Regex {
public:
    // Compiles `pattern`; a pattern that does not compile is a programming
    // error and aborts.
    explicit Regex(std::string_view pattern);
    ~Regex();
    Regex(const Regex&) = delete;
    Regex& operator=(const Regex&) = delete;

    // True when the pattern matches somewhere in `subject` (valid UTF-8).
    bool search(std::string_view subject) const;

    // Calls `on_match` for each non-overlapping match, left to right; the
    // subject is checked for valid UTF-8 once, not at every match, so the
    // work stays in proportion to its length. Invalid UTF-8 matches nothing.
    void for_each_match(std::string_view subject, const std::function<void(RegexMatch)>& on_match) const;

private:
    struct Code;
    std::unique_ptr<Code> code_;
};

}  // namespace tw::content
