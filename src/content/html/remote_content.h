#pragma once
// Whether sanitised HTML would load anything from the web when shown:
// pictures or backgrounds with web sources, and style sheets that fetch
// through url(), @import or image-set(), also when written with CSS escapes
// or comments.
#include <string_view>

namespace tw::content {

// True when `html` (output of the sanitiser) refers to content on the web.
bool has_remote_content(std::string_view html);

}  // namespace tw::content
