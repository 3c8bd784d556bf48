/*
 * Paints a small envelope into the lower right corner of an RGBA picture. Mark derives the shape
 * from the picture's size, then each pixel's centre is measured against the box and the flap
 * lines, and shade_pixel() blends the result in. Distances become cover over one pixel's width,
 * which smooths the edges.
 */
#include "app/tray_mark.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace tw::app {
namespace {

constexpr float kMarkColour[3] = {31.0f, 28.0f, 25.0f};

struct Point {
    float x;
    float y;
};

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

float distance_to_segment(Point p, Point a, Point b) {
    const float dx = b.x - a.x;
    const float dy = b.y - a.y;
    const float length2 = dx * dx + dy * dy;
    // Past an end the nearest point is the end itself: from (13, 4) to the segment (0, 0)-(10, 0),
    // t clamps to 1 and the distance is 5. A zero-length segment would divide by zero, so t is 0.
    const float t = length2 > 0.0f ? clamp01(((p.x - a.x) * dx + (p.y - a.y) * dy) / length2) : 0.0f;
    const float ex = p.x - a.x - t * dx;
    const float ey = p.y - a.y - t * dy;
    return std::sqrt(ex * ex + ey * ey);
}

std::uint8_t to_byte(float v) { return static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0f, 255.0f)); }

// The envelope's shape for one picture size.
struct Mark {
    explicit Mark(int width, int height) {
        const float w = static_cast<float>(width);
        const float h = static_cast<float>(height);
        const float size = std::min(w, h);
        // At 30x30 `soft` is 2 and the box 19.8 by 14.256, its right edge at 29.5; below size 18
        // the floor of 1.2 applies.
        soft = std::max(size / 15.0f, 1.2f);
        const float mark_w = 0.66f * size;
        const float mark_h = 0.72f * mark_w;
        hw = mark_w / 2.0f;
        hh = mark_h / 2.0f;
        cx = w - hw - 0.5f;
        cy = h - hh - 0.5f;
        r = 1.2f * soft;
        a1 = {cx - hw + soft, cy - hh + soft};
        a2 = {cx + hw - soft, cy - hh + soft};
        b = {cx, cy + 0.08f * mark_h};
    }

    // Signed distance from the rounded box's edge (negative inside).
    float box_distance(Point p) const {
        const float qx = std::abs(p.x - cx) - hw + r;
        const float qy = std::abs(p.y - cy) - hh + r;
        const float outside = std::sqrt(std::max(qx, 0.0f) * std::max(qx, 0.0f) + std::max(qy, 0.0f) * std::max(qy, 0.0f));
        return outside + std::min(std::max(qx, qy), 0.0f) - r;
    }

    float flap(Point p) const {
        const float m = std::min(distance_to_segment(p, a1, b), distance_to_segment(p, a2, b));
        // With `soft` 2 a line is solid up to 0.4 from its middle and gone at 1.4.
        return clamp01(0.45f * soft - m + 0.5f);
    }

    float soft, hw, hh, cx, cy, r;
    Point a1, a2, b;
};

void shade_pixel(std::uint8_t* pixel, float cover, float inner, float flap) {
    for (int channel = 0; channel < 3; ++channel) {
        const float c0 = kMarkColour[channel];
        // White inside, the mark's colour on border and flap: with `inner` 1, red is 255 off the
        // flap and 31 on it.
        const float c = c0 + (255.0f - c0) * inner * (1.0f - flap);
        const float old = pixel[channel];
        pixel[channel] = to_byte(old + (c - old) * cover);
    }
    // Alpha is only ever raised, so an opaque icon stays opaque and a clear pixel shows where the
    // mark covers it.
    pixel[3] = std::max(pixel[3], to_byte(cover * 255.0f));
}

}  // namespace

void draw_new_mail_mark(RgbaPicture& picture) {
    if (picture.width <= 0 || picture.height <= 0) return;
    // Multiplied as size_t, which needs the positive sizes checked above; a wrong buffer length
    // leaves the picture untouched.
    const std::size_t expected = static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height) * 4;
    if (picture.pixels.size() != expected) return;
    const Mark mark(picture.width, picture.height);
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const Point p{static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f};
            const float d = mark.box_distance(p);
            const float cover = clamp01(0.5f - d);
            if (cover <= 0.0f) continue;
            const float inner = clamp01(0.5f - (d + mark.soft));
            const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width) +
                                    static_cast<std::size_t>(x)) * 4;
            shade_pixel(&picture.pixels[at], cover, inner, mark.flap(p));
        }
    }
}

}  // namespace tw::app
