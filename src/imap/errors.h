#pragma once
// Errors of the IMAP client. Every failure is an ImapError whose kind tells
// a server's refusal (tagged NO or BAD) apart from a broken connection, a
// time-out or a reply that could not be read, because the replay of queued
// changes drops refused changes but retries the others.
#include <string>

#include "base/error.h"

namespace tw::imap {

enum class ImapFailure {
    refused,   // the server answered the command with a tagged NO or BAD
    network,   // resolving, connecting, reading or writing failed, or the peer closed
    timeout,   // the peer did not answer within its deadline
    tls,       // the TLS settings, handshake or certificate check failed
    protocol,  // the peer sent something that is not a valid response
    usage,     // the session cannot run this command in its current state
};

class ImapError : public tw::Error {
public:
    ImapError(ImapFailure failure, const std::string& message);

    ImapFailure failure() const noexcept { return failure_; }
    bool refused_by_server() const noexcept { return failure_ == ImapFailure::refused; }

private:
    ImapFailure failure_;
};

}  // namespace tw::imap
