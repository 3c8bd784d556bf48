#pragma once
// The web context every window of one application shares, and the settings
// of each page's web view.
#include <cstdint>
#include <optional>

#include "shellkit/assets.h"

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitSettings WebKitSettings;

namespace tw::shell {

// A new context (caller owns the reference) that serves `assets` on the
// program's scheme, keeps nothing on disk, caches little, has its web
// process give memory back well before a GiB, opens the inspector's HTTP
// server on 127.0.0.1:<debug_port> when given, and accepts automation only
// when asked. Without a render node its pages are drawn by the processor
// (see raster_choice.h).
WebKitWebContext* new_web_context(const AssetBundle& assets, std::optional<std::uint16_t> debug_port,
                                  bool allow_automation);

// Settings for a page's web view (caller owns the reference): developer
// extras only while debugging.
WebKitSettings* new_page_settings(bool debugging);

}  // namespace tw::shell
