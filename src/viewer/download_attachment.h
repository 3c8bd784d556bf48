#pragma once
// The one download step of opening and saving an attachment in the viewer:
// the attachment's bytes and name from the Host of the current session.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "viewer/viewer_state.h"

namespace tw::viewer {

struct DownloadedAttachment {
    std::string name;   // as the Host named it, not yet sanitised
    std::string bytes;  // the whole attachment
};

// The name an x-file-name header gives: its percent-decoded value when
// every byte of it is visible ASCII or a tab and the decoded bytes are
// UTF-8; "attachment" otherwise and when there is no header.
std::string attachment_name_from_header(const std::optional<std::string>& header);

// GET /v1/attachment/{id}/{index} through the session's pinned client.
// Throws Error "signed-out" without a request when there is no session,
// else with the texts of check_response and transport_error_text.
DownloadedAttachment download_attachment(ViewerState& state, std::int64_t id, std::uint64_t index);

}  // namespace tw::viewer
