#pragma once
// The one error a record reader throws: its message is the reader's text
// ("missing field `email`", "invalid type: null, expected a string" …),
// with " at line L column C" when the record was read straight from text.
#include "base/error.h"

namespace tw::records {

class ReadError : public Error {
public:
    using Error::Error;
};

}  // namespace tw::records
