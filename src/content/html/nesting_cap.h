#pragma once
// Bounds how deeply markup can nest before it reaches the HTML parser, whose
// time grows with the depth of open elements for every tag it reads (deeply
// nested input would make parsing quadratic and the tree huge).
#include <cstddef>
#include <string>
#include <string_view>

namespace tw::content {

constexpr std::size_t kMaxHtmlNesting = 256;

// `html` with every start tag that would open an element deeper than
// `max_depth` removed, together with its matching end tag. Text is never
// removed. Depth is estimated from the tags themselves: void elements,
// self-closing tags and elements that close their predecessor (p, li, td
// ...) do not count; comments and raw-text elements are copied unseen.
std::string cap_nesting_depth(std::string_view html, std::size_t max_depth = kMaxHtmlNesting);

}  // namespace tw::content
