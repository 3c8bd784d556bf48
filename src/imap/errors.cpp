#include "imap/errors.h"

namespace tw::imap {

ImapError::ImapError(ImapFailure failure, const std::string& message)
    : tw::Error(message), failure_(failure) {}

}  // namespace tw::imap
