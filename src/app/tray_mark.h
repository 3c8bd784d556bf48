#pragma once
// The new-mail mark drawn onto a copy of the tray icon: a small envelope
// in the lower right corner, dark outline and flap, white inside, with
// soft edges.
#include <cstdint>
#include <vector>

namespace tw::app {

// Pixels as red, green, blue, alpha bytes, rows from top to bottom.
struct RgbaPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // width * height * 4 bytes
};

// Draws the mark onto the picture; a picture without pixels, or whose
// pixel buffer does not match its size, is left as it is.
void draw_new_mail_mark(RgbaPicture& picture);

}  // namespace tw::app
