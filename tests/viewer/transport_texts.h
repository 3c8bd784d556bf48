#pragma once
// The user's texts for a request to the Host that got no answer.
#include <string>

namespace tw::test {

inline const std::string changed_text =
    "The Host's certificate has changed. If someone made a new one on the Host, disconnect and connect again to "
    "check the new fingerprint. Otherwise something may be pretending to be your Host.";
inline const std::string unreachable_text =
    "The Host cannot be reached. Check that Tanglewick is running there and that this computer is on the same "
    "network.";
inline const std::string too_slow_text = "The Host took too long to answer.";

}  // namespace tw::test
