#pragma once
// The text by which a certificate is known to people and pinned by viewers:
// the Host shows it in its settings, the viewer records and compares it.
#include <string>
#include <string_view>

namespace tw {

// SHA-256 of the bytes as 64 upper-case hexadecimal digits in 16 groups of
// four joined by single spaces: 79 characters, the text viewers pin.
std::string certificate_fingerprint(std::string_view der);

}  // namespace tw
