#pragma once
// A tray icon with a menu, shown through the desktop's indicator library
// (libayatana-appindicator3, else libappindicator3), which is loaded at run
// time: a desktop without it, or without a tray to show it in, still runs
// the program. The library takes icons by file path and reports no clicks
// on the icon itself, only on its menu.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tw::shell {

// What the program changes on its tray icon once it is shown. Main thread.
class TrayHost {
public:
    virtual ~TrayHost() = default;
    // Shows the PNG file as the icon.
    virtual void set_icon(const std::filesystem::path& png) = 0;
    // The text desktops show for the icon (as its tooltip or title).
    virtual void set_tooltip(const std::string& text) = 0;
};

struct TrayMenuEntry {
    std::string id;
    std::string text;
};

struct TraySpec {
    std::string id;  // e.g. "main"
    std::filesystem::path icon;
    std::string tooltip;
    std::vector<TrayMenuEntry> menu;  // in order, enabled, without accelerators
    std::function<void(const std::string& id)> on_menu;  // main thread
};

// Main thread. Builds the tray icon through the indicator library; nullptr
// (with a diagnostic) when neither library can be loaded or lacks a
// function the program calls. Throws tw::Error when the menu or the icon
// cannot be made.
std::unique_ptr<TrayHost> indicator_tray(const TraySpec& spec);

}  // namespace tw::shell
