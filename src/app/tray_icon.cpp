/*
 * Puts the program's icon in the tray. setup_tray() takes the default window icon, paints the mark
 * on a copy, saves both as files and gives the host a spec that names the plain one. Later mark
 * changes arrive through the Desktop's switch, are posted to the main thread and swap picture and
 * tooltip there, while menu choices go back to the Desktop.
 */
#include "app/tray_icon.h"

#include <gtk/gtk.h>

#include <cstring>
#include <memory>
#include <string_view>

#include "app/desktop.h"
#include "app/tray_mark.h"
#include "base/error.h"
#include "store/file_io.h"

namespace tw::app {
namespace fs = std::filesystem;
namespace {

std::size_t row_bytes(int width) { return static_cast<std::size_t>(width) * 4; }

// The default window icon as RGBA pixels; nothing without one.
std::optional<RgbaPicture> default_icon_picture() {
    GList* icons = gtk_window_get_default_icon_list();
    // Only the first icon of the list is used. GTK lends the pictures but hands over the list
    // itself, so just the list is freed below.
    GdkPixbuf* icon = icons != nullptr ? GDK_PIXBUF(icons->data) : nullptr;
    std::optional<RgbaPicture> picture;
    if (icon != nullptr) {
        // Makes a new four-channel copy even when the icon already has alpha, hence the unref;
        // FALSE turns no colour transparent.
        GdkPixbuf* rgba = gdk_pixbuf_add_alpha(icon, FALSE, 0, 0, 0);
        picture.emplace();
        picture->width = gdk_pixbuf_get_width(rgba);
        picture->height = gdk_pixbuf_get_height(rgba);
        const int stride = gdk_pixbuf_get_rowstride(rgba);
        const guchar* pixels = gdk_pixbuf_read_pixels(rgba);
        picture->pixels.resize(row_bytes(picture->width) * static_cast<std::size_t>(picture->height));
        // Pixbuf rows may be padded, while the picture is tightly packed: at width 30 its row 2
        // starts at byte 240, in the pixbuf at twice the stride.
        for (int y = 0; y < picture->height; ++y) {
            std::memcpy(&picture->pixels[row_bytes(picture->width) * static_cast<std::size_t>(y)],
                        pixels + static_cast<std::ptrdiff_t>(stride) * y, row_bytes(picture->width));
        }
        g_object_unref(rgba);
    }
    g_list_free(icons);
    return picture;
}

void write_png(const RgbaPicture& picture, const fs::path& file) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, picture.width, picture.height);
    if (pixbuf == nullptr) throw Error("The tray picture could not be made");
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    for (int y = 0; y < picture.height; ++y) {
        std::memcpy(pixels + static_cast<std::ptrdiff_t>(stride) * y,
                    &picture.pixels[row_bytes(picture.width) * static_cast<std::size_t>(y)], row_bytes(picture.width));
    }
    gchar* png = nullptr;
    gsize size = 0;
    GError* error = nullptr;
    const bool encoded = gdk_pixbuf_save_to_bufferv(pixbuf, &png, &size, "png", nullptr, nullptr, &error);
    g_object_unref(pixbuf);
    if (!encoded) {
        // The text is copied before g_clear_error() frees the message.
        const std::string text = error != nullptr ? error->message : "The tray picture could not be saved";
        g_clear_error(&error);
        throw Error(text);
    }
    // GLib allocated the buffer, so g_free must release it, also when the write throws.
    const std::unique_ptr<gchar, decltype(&g_free)> owned(png, g_free);
    store::write_file_synced(file, std::string_view(png, size), store::ExistingFile::made_owner_only);
}

}  // namespace

void TrayIcon::show_mark(bool on) {
    host_->set_icon(on ? badged_ : plain_);
    host_->set_tooltip(on ? kTrayNewMailTooltip : kTrayTooltip);
}

std::shared_ptr<TrayIcon> setup_tray(Desktop& desktop, const TrayHostFactory& make) {
    std::optional<RgbaPicture> plain = default_icon_picture();
    if (!plain) return nullptr;
    RgbaPicture badged = *plain;
    draw_new_mail_mark(badged);

    const fs::path folder = desktop.data_dir() / "tray";
    store::create_private_directories(folder);
    const fs::path plain_file = folder / "plain.png";
    const fs::path badged_file = folder / "new-mail.png";
    // The files must exist before the host is made, as the spec refers to the plain one by path.
    write_png(*plain, plain_file);
    write_png(badged, badged_file);

    // The menu callback refers to `desktop`, which must outlive the host.
    shell::TraySpec spec{kTrayId,
                         plain_file,
                         kTrayTooltip,
                         {{kTrayOpenItem, "Open Tanglewick"}, {kTrayQuitItem, "Quit Tanglewick"}},
                         [&desktop](const std::string& id) { on_tray_menu_event(desktop, id); }};
    std::unique_ptr<shell::TrayHost> host = make(spec);
    if (!host) return nullptr;
    auto icon = std::make_shared<TrayIcon>(std::move(host), plain_file, badged_file);
    // The mark may be switched from the thread that emits "new-mail".
    desktop.tray().set_switch([&desktop, weak = std::weak_ptr<TrayIcon>(icon)](bool on) {
        // The weak pointer is tried only on the main thread, so a change still queued when the
        // icon goes away does nothing.
        desktop.post_to_main([weak, on] {
            if (auto shown = weak.lock()) shown->show_mark(on);
        });
    });
    return icon;
}

void on_tray_menu_event(Desktop& desktop, const std::string& id) {
    if (id == kTrayOpenItem) {
        desktop.show_main_window();
    } else if (id == kTrayQuitItem) {
        desktop.quit_request().request();
    }
}

}  // namespace tw::app
