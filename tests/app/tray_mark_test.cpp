// The new-mail mark on the tray icon's picture.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "app/tray_mark.h"

namespace tw::app {
namespace {

using Pixel = std::array<std::uint8_t, 4>;

// Draws the new-mail mark into small pictures and checks single pixels of the result. blank()
// makes a black picture with one alpha value, and at() reads a pixel back from the rows, which
// follow each other without padding at four bytes a pixel.
RgbaPicture blank(int width, int height, std::uint8_t alpha = 0) {
    RgbaPicture picture{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width * height) * 4, 0)};
    for (std::size_t at = 3; at < picture.pixels.size(); at += 4) picture.pixels[at] = alpha;
    return picture;
}

Pixel at(const RgbaPicture& picture, int x, int y) {
    // In a 32 pixel wide picture (31, 24) is pixel 24 * 32 + 31 = 799, so its bytes start at 3196.
    const std::size_t i = static_cast<std::size_t>(y * picture.width + x) * 4;
    return {picture.pixels[i], picture.pixels[i + 1], picture.pixels[i + 2], picture.pixels[i + 3]};
}

TEST(TrayMark, AnEnvelopeSitsInTheLowerRightCorner) {
    RgbaPicture picture = blank(32, 32);
    draw_new_mail_mark(picture);
    EXPECT_EQ(at(picture, 0, 0), (Pixel{0, 0, 0, 0})) << "far from the mark";
    EXPECT_EQ(at(picture, 31, 31), (Pixel{0, 0, 0, 0})) << "the corner is rounded off";
    // Half covered on a transparent ground gives an alpha near 128, which puts the edge at 31.5.
    EXPECT_NEAR(at(picture, 31, 24)[3], 128, 1) << "the right edge is touched within half a pixel";
    EXPECT_NEAR(at(picture, 20, 31)[3], 128, 1) << "the bottom edge is touched within half a pixel";
    EXPECT_EQ(at(picture, 20, 30), (Pixel{31, 28, 25, 255})) << "the outline";
    EXPECT_EQ(at(picture, 14, 24), (Pixel{255, 255, 255, 255})) << "white inside, beside the flap";
    // From 31.5 back 21 pixels is 10.5, so column 8 lies outside.
    EXPECT_EQ(at(picture, 8, 24)[3], 0) << "the mark is 21 pixels wide";
    EXPECT_EQ(at(picture, 20, 14)[3], 0) << "and 15 high";
}

TEST(TrayMark, OpaquePixelsStayOpaqueAndOddPicturesAreLeftAlone) {
    RgbaPicture opaque = blank(16, 16, 255);
    draw_new_mail_mark(opaque);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) EXPECT_EQ(at(opaque, x, y)[3], 255) << x << "," << y;
    }
    RgbaPicture empty = blank(0, 0);
    draw_new_mail_mark(empty);
    EXPECT_TRUE(empty.pixels.empty());
    // A 4 by 4 picture needs 64 bytes and this has 10; drawing would write past the end.
    RgbaPicture short_buffer{4, 4, std::vector<std::uint8_t>(10, 7)};
    draw_new_mail_mark(short_buffer);
    EXPECT_EQ(short_buffer.pixels, std::vector<std::uint8_t>(10, 7));
}

}  // namespace
}  // namespace tw::app
