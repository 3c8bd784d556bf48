/*
 * Turns WebKit's asynchronous snapshot call into a blocking one: the request is started, the main
 * loop runs until the callback fills a struct on this function's stack, and the cairo surface it
 * delivers is written as a PNG and released.
 */
#include "ui/window_snapshot.h"

#include <cairo.h>

#include "shell/web_view_harness.h"

namespace tw::test {

bool save_snapshot(WebKitWebView* view, const std::filesystem::path& png) {
    struct Outcome {
        bool done = false;
        cairo_surface_t* surface = nullptr;
    } outcome;
    auto on_done = [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* out = static_cast<Outcome*>(data);
        GError* error = nullptr;
        out->surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (error != nullptr) {
            g_printerr("snapshot failed: %s\n", error->message);
            g_clear_error(&error);
        }
        out->done = true;
    };
    webkit_web_view_get_snapshot(view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr, on_done,
                                 &outcome);
    // WebKit always calls back; waiting past the deadline keeps `outcome` alive.
    iterate_until([&] { return outcome.done; });
    while (!outcome.done) g_main_context_iteration(nullptr, TRUE);
    if (outcome.surface == nullptr) return false;
    // cairo_surface_write_to_png makes no directories, so the parent is made first.
    // create_directories accepts one that already exists and throws if it cannot make it.
    std::filesystem::create_directories(png.parent_path());
    const bool written = cairo_surface_write_to_png(outcome.surface, png.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(outcome.surface);
    return written;
}

}  // namespace tw::test
