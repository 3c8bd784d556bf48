#pragma once
// Files dropped on a page, taken by the shell: the program learns their
// paths (a page's own drop event carries no paths), and the page is told
// through its "file-drop" event.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

typedef struct _WebKitWebView WebKitWebView;

namespace tw::shell {

struct AppCore;

// The local paths among the URIs of a "text/uri-list" drop, in their order;
// other schemes and unreadable URIs are left out.
std::vector<std::filesystem::path> local_paths_of(const std::vector<std::string>& uris);

// From now on a drag that carries files ends on `view` as a window event
// files_dropped and the page event {"type": "drop", "paths": […]}; other
// drags (text, the page's own rows) reach the page as before.
void take_file_drops(WebKitWebView* view, std::weak_ptr<AppCore> core, std::string label);

}  // namespace tw::shell
