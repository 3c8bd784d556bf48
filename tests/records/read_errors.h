#pragma once
// The text of the ReadError that a read throws, or "<read>" when it reads.
#include <string>

#include "records/read_error.h"

namespace tw::records::test {

template <class Read>
std::string error_of(Read&& read) {
    try {
        read();
    } catch (const ReadError& error) {
        return error.what();
    }
    return "<read>";
}

}  // namespace tw::records::test
