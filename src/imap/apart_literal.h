#pragma once
// A large literal the framer kept apart from the text of its response as it
// arrived, so that the message it carries is neither copied out of the text
// nor held twice while it is read.
#include <cstddef>
#include <string>

namespace tw::imap {

struct ApartLiteral {
    std::size_t offset = 0;  // where its bytes belong in the text: just after the CRLF announcing it
    std::string bytes;
};

}  // namespace tw::imap
