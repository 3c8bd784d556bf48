#pragma once
// The tray icon of the desktop client: the program's icon with a menu to
// bring the main window back or quit, and the new-mail mark that TrayBadge
// switches. The icon pictures are PNG files in the data folder, since the
// indicator library takes icons by path only.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "shellkit/tray_indicator.h"

namespace tw::app {

class Desktop;

inline constexpr const char* kTrayId = "main";
inline constexpr const char* kTrayTooltip = "Tanglewick";
inline constexpr const char* kTrayNewMailTooltip = "Tanglewick: new mail";
inline constexpr const char* kTrayOpenItem = "open";
inline constexpr const char* kTrayQuitItem = "quit";

// Makes the desktop's tray icon from its spec; nullptr when there is none.
using TrayHostFactory = std::function<std::unique_ptr<shell::TrayHost>(const shell::TraySpec&)>;

// The shown icon and its two pictures. Main thread.
class TrayIcon {
public:
    TrayIcon(std::unique_ptr<shell::TrayHost> host, std::filesystem::path plain, std::filesystem::path badged)
        : host_(std::move(host)), plain_(std::move(plain)), badged_(std::move(badged)) {}

    // The badged picture and "Tanglewick: new mail", or the plain picture
    // and "Tanglewick".
    void show_mark(bool on);

private:
    std::unique_ptr<shell::TrayHost> host_;
    std::filesystem::path plain_;
    std::filesystem::path badged_;
};

// Main thread, at the end of the normal start. Without a default window
// icon, or when `make` answers no host, there is no tray and the mark
// changes nothing. Otherwise the pictures are written (again) to
// <data>/tray (owner-only), the icon is made with the menu "Open
// Tanglewick" and "Quit Tanglewick", and the desktop's mark switch is
// connected to it. Throws Error when the pictures or the icon cannot be
// made.
std::shared_ptr<TrayIcon> setup_tray(Desktop& desktop, const TrayHostFactory& make);

// What the menu items do: "open" brings the main window back (building it
// again when it was closed), "quit" asks to quit; other ids are ignored.
// Main thread.
void on_tray_menu_event(Desktop& desktop, const std::string& id);

}  // namespace tw::app
