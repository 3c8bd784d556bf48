#include "shellkit/asset_response.h"

#include <optional>

#include "base/hex.h"

namespace tw::shell {
namespace {

constexpr std::string_view kPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: blob: http: https:; font-src 'self' data:; connect-src 'self'; "
    "object-src 'none'; base-uri 'self'; form-action 'none'";

constexpr std::string_view kNotFoundBody = "Not found";

// Decodes "%XX" escapes; a malformed escape makes the path unusable.
std::optional<std::string> percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        int high = hex_digit_value(text[i + 1]);
        int low = hex_digit_value(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return out;
}

// The path part of `uri` when it belongs to our origin, without query or
// fragment; nullopt for any other scheme or host.
std::optional<std::string_view> path_of(std::string_view uri) {
    if (!is_asset_origin_uri(uri)) return std::nullopt;
    std::string_view rest = uri.substr(kAssetOrigin.size());
    std::size_t end = rest.find_first_of("?#");
    return rest.substr(0, end);
}

}  // namespace

bool is_asset_origin_uri(std::string_view uri) {
    if (!uri.starts_with(kAssetOrigin)) return false;
    std::string_view rest = uri.substr(kAssetOrigin.size());
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

std::string_view content_security_policy() { return kPolicy; }

AssetResponse respond_to_asset_uri(const AssetBundle& bundle, std::string_view uri) {
    AssetResponse not_found{404, "text/plain; charset=utf-8", kNotFoundBody};
    std::optional<std::string_view> raw_path = path_of(uri);
    if (!raw_path) return not_found;
    std::optional<std::string> path = percent_decode(*raw_path);
    if (!path) return not_found;
    if (path->empty() || *path == "/") *path = "index.html";
    const Asset* asset = bundle.find(*path);
    if (asset == nullptr) return not_found;
    return {200, asset->mime, asset->bytes};
}

}  // namespace tw::shell
