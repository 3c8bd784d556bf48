#pragma once
// The text of the ReadError that a read throws, or "<read>" when it reads.
#include <functional>
#include <string>
#include <type_traits>

#include <gtest/gtest.h>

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

// One row of a table of reads: `read` fails with `error`, or, when that is
// "<read>", returns a value whose `project`ion equals `expected`.
template <class Read, class Expected, class Project = std::identity>
void expect_read(Read&& read, const std::string& error, const Expected& expected, const std::string& label,
                 Project project = {}) {
    std::remove_cvref_t<decltype(read())> got{};
    EXPECT_EQ(error_of([&] { got = read(); }), error) << label;
    if (error == "<read>") {
        EXPECT_EQ(std::invoke(project, got), expected) << label;
    }
}

}  // namespace tw::records::test
