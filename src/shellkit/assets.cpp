#include "shellkit/assets.h"

namespace tw::shell {

const Asset* AssetBundle::find(std::string_view path) const {
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    for (const Asset& asset : assets_) {
        if (asset.path == path) return &asset;
    }
    return nullptr;
}

}  // namespace tw::shell
