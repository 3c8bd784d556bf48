#pragma once
// What the program's own scheme answers for one address: the page files of
// the embedded front end, each with the pages' security policy.
#include <string>
#include <string_view>

#include "shellkit/assets.h"

namespace tw::shell {

// The scheme and host that pages are served from: tanglewick://app/<path>.
inline constexpr std::string_view kAssetScheme = "tanglewick";
inline constexpr std::string_view kAssetOrigin = "tanglewick://app";

// True when `uri` is the origin itself or an address below it (a path, query
// or fragment follows); false for other schemes and for longer hosts such as
// tanglewick://application.
bool is_asset_origin_uri(std::string_view uri);

// The Content-Security-Policy header sent with every page file.
std::string_view content_security_policy();

struct AssetResponse {
    int status = 404;
    std::string_view mime;
    std::string_view body;
};

// Answers `uri` from `bundle`: 200 with the file's type and bytes, or 404
// with a short plain-text body for a missing file, another host or another
// scheme. The query and fragment are ignored and "%XX" escapes decoded; the
// root path serves index.html. The body views point into the bundle.
AssetResponse respond_to_asset_uri(const AssetBundle& bundle, std::string_view uri);

}  // namespace tw::shell
