#pragma once
// The server's replies as they pass through the client's debug channel:
// the last refusal (a 4xx or 5xx reply, its lines joined) and whether a
// sign-in was accepted. Only incoming replies are read; what the client sends, which
// holds the credentials, is never looked at or kept.
#include <string>
#include <string_view>

namespace tw::content {

class SmtpReplies {
public:
    // Takes a chunk of incoming reply text (whole or partial lines).
    void feed(std::string_view chunk);

    // The last 4xx or 5xx reply, control characters dropped; empty when the
    // server refused nothing. A refusal is followed by QUIT and its "221",
    // so the last reply alone would not do.
    const std::string& last_refusal() const { return last_refusal_; }
    // True once the server answered 235 (authentication succeeded).
    bool signed_in() const { return signed_in_; }

private:
    void take_line(std::string_view line);

    std::string partial_line_;
    std::string reply_so_far_;
    std::string last_refusal_;
    bool signed_in_ = false;
};

}  // namespace tw::content
