/*
 * Turns an absent session into an Error with the SignedOut text, otherwise moves the local one
 * out.
 */
#include "viewer/required_session.h"

#include "base/error.h"
#include "viewer/host_error.h"

namespace tw::viewer {

HostSession required_session(ViewerState& state) {
    std::optional<HostSession> session = current_session(state);
    if (!session) throw Error(HostError(SignedOut{}).text());
    return std::move(*session);
}

}  // namespace tw::viewer
