#pragma once
// The built web front end as it is embedded in a program: each file's path
// (relative to the front end's root, e.g. "index.html"), MIME type and bytes.
#include <span>
#include <string_view>

namespace tw::shell {

struct Asset {
    std::string_view path;
    std::string_view mime;
    std::string_view bytes;
};

class AssetBundle {
public:
    AssetBundle() = default;
    explicit AssetBundle(std::span<const Asset> assets) : assets_(assets) {}

    // The asset at `path` (a leading "/" is ignored), or nullptr.
    const Asset* find(std::string_view path) const;
    std::span<const Asset> all() const { return assets_; }

private:
    std::span<const Asset> assets_;
};

// Defined by the generated source of the program's front-end build; each
// program links exactly one.
AssetBundle embedded_assets();

// The program's icons ("32x32.png", "128x128.png", "128x128@2x.png"),
// from the generated source of data/icons (library tw_program_icons).
AssetBundle program_icons();

}  // namespace tw::shell
