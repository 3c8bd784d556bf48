#include "base/host_text.h"

namespace tw {
namespace {

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}  // namespace

bool valid_host_text(std::string_view host) {
    if (host.empty() || host.size() > 253) return false;
    for (const char c : host) {
        if (!is_ascii_alnum(c) && std::string_view(".-:[]").find(c) == std::string_view::npos) return false;
    }
    return true;
}

}  // namespace tw
