/*
 * Fetches one attachment from the Host of the current session and pairs its bytes with a name
 * taken from the reply's header. A failed request throws, while an unusable name only falls back
 * to a general one.
 */
#include "viewer/download_attachment.h"

#include <algorithm>

#include "base/error.h"
#include "base/percent_encoding.h"
#include "base/utf8.h"
#include "viewer/host_client.h"
#include "viewer/required_session.h"

namespace tw::viewer {
namespace {

constexpr const char* kFallbackName = "attachment";

bool visible_ascii_or_tab(char c) { return c == '\t' || (c >= 32 && c <= 126); }

}  // namespace

std::string attachment_name_from_header(const std::optional<std::string>& header) {
    // The raw header is tested before decoding, so other characters must arrive percent-encoded:
    // "%C3%A9.txt" passes, a raw byte above 126 gives "attachment".
    if (!header || !std::ranges::all_of(*header, visible_ascii_or_tab)) return kFallbackName;
    std::string name = percent_decode(*header);
    if (!utf8::is_valid(name)) return kFallbackName;
    return name;
}

DownloadedAttachment download_attachment(ViewerState& state, std::int64_t id, std::uint64_t index) {
    const HostSession session = required_session(state);
    const std::string url = session.base_url + "/v1/attachment/" + std::to_string(id) + "/" + std::to_string(index);
    HostResult<Download> result = session.client->download(url, session.token, host_timeouts::download);
    if (auto* error = std::get_if<HostError>(&result)) throw Error(error->text());
    Download& download = std::get<Download>(result);
    return {attachment_name_from_header(download.file_name_header), std::move(download.bytes)};
}

}  // namespace tw::viewer
