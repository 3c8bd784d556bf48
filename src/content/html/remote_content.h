#pragma once
// Whether sanitised HTML would load anything from the web when shown:
// pictures or backgrounds with web sources, and style sheets that fetch
// through url(), @import or image-set(), also when written with CSS escapes
// or comments. Addresses are read as a browser's URL parser reads them:
// tabs and line breaks dropped, backslashes as slashes, "https:host" as
// "https://host". Takes time in proportion to the text's length.
#include <string_view>

namespace tw::content {

// True when `html` (output of the sanitiser) refers to content on the web.
bool has_remote_content(std::string_view html);

}  // namespace tw::content
