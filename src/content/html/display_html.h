#pragma once
// The HTML shown for a message (display mode) or quoted in a reply or
// forward (quote mode). Message HTML is hostile: it goes through the
// allow-list sanitiser with the rules below. Never fails.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include "content/html/escape.h"

namespace tw::content {

// Content-ID (without angle brackets) -> "data:" URL of an embedded picture.
using CidPictures = std::map<std::string, std::string, std::less<>>;

// The message's HTML, sanitised. Display mode keeps <style> elements and web
// sources (the page holds those back); quote mode drops styles, classes and
// style attributes that fetch, and disarms web picture sources as
// "tg-remote:" pseudo-URLs.
std::string sanitize_html(std::string_view body, const CidPictures& cid_pictures, bool quote);

// The value to write for an attribute that passed the allow-list, or nothing
// to drop it: resolves "cid:" pictures, refuses data: links and non-picture
// data: sources, and in quote mode disarms web sources.
std::optional<std::string> html_attribute_filter(std::string_view attribute, std::string_view value,
                                                 const CidPictures& cid_pictures, bool quote);

// Undoes the quote-mode disarming of web sources in double-quoted values.
std::string restore_remote_sources(std::string_view html);


}  // namespace tw::content
