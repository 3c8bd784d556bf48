#pragma once
// Serving the embedded front end to the web views on the program's scheme.
#include "shellkit/assets.h"

typedef struct _WebKitWebContext WebKitWebContext;

namespace tw::shell {

// Registers the scheme on `context` as a secure origin whose
// answers come from `assets` (see respond_to_asset_uri), each with the
// pages' Content-Security-Policy header.
void register_asset_scheme(WebKitWebContext* context, const AssetBundle& assets);

}  // namespace tw::shell
