#include "content/smtp/smtp_replies.h"

#include "base/white_space.h"
#include "content/text_util.h"

namespace tw::content {
namespace {

constexpr std::size_t max_kept_reply = 2000;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

void SmtpReplies::feed(std::string_view chunk) {
    for (char c : chunk) {
        if (c != '\n') {
            if (partial_line_.size() < max_kept_reply) partial_line_.push_back(c);
            continue;
        }
        take_line(partial_line_);
        partial_line_.clear();
    }
}

// "250-..." continues a reply, "250 ..." or a bare "250" ends it.
void SmtpReplies::take_line(std::string_view line) {
    const std::string text(trim(without_controls(line)));
    if (text.empty()) return;
    if (!reply_so_far_.empty()) reply_so_far_ += ' ';
    if (reply_so_far_.size() < max_kept_reply) reply_so_far_ += text;
    const bool has_code = text.size() >= 3 && is_digit(text[0]) && is_digit(text[1]) && is_digit(text[2]);
    if (has_code && text.size() > 3 && text[3] == '-') return;
    const int code = has_code ? (text[0] - '0') * 100 + (text[1] - '0') * 10 + (text[2] - '0') : 0;
    if (code == 235) signed_in_ = true;
    if (code >= 400) last_refusal_ = reply_so_far_;
    reply_so_far_.clear();
}

}  // namespace tw::content
