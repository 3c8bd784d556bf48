#include "shellkit/main_window.h"

namespace tw::shell {

Window open_main_window(Application& app) {
    return window_builder_title(window_builder_new(app, "main", "index.html"), "Tanglewick")
        .inner_size(1340, 880)
        .min_inner_size(920, 560)
        .centred()
        .build();
}

}  // namespace tw::shell
