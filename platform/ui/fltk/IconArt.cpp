// Icons as shapes in a unit square, sampled 4 x 4 times per pixel: a background shape gives
// the outline and a glyph is laid on it. No image files are read.
#include "platform/ui/fltk/IconArt.h"

#include <FL/Fl_RGB_Image.H>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <utility>

namespace ui::fltk {
namespace {

struct Rgb {
    double r, g, b;
};

struct Design {
    bool disc;        // background: a disc, else a rounded square
    Rgb background;
    Rgb glyphColour;
    enum class Glyph { None, Ring, Exclamation } glyph;
};

Design designOf(int number) {
    switch (number) {
        case 128: return {false, {28, 64, 150}, {250, 250, 250}, Design::Glyph::Ring};
        case 132: return {true, {205, 38, 30}, {255, 255, 255}, Design::Glyph::Exclamation};
        case 133: return {true, {250, 204, 40}, {70, 45, 0}, Design::Glyph::Exclamation};
        default: return {false, {150, 150, 150}, {0, 0, 0}, Design::Glyph::None};
    }
}

bool inRoundedSquare(double u, double v) {
    constexpr double lo = 0.04, hi = 0.96, r = 0.2;
    if (u < lo || u > hi || v < lo || v > hi) return false;
    double cx = std::clamp(u, lo + r, hi - r), cy = std::clamp(v, lo + r, hi - r);
    return (u - cx) * (u - cx) + (v - cy) * (v - cy) <= r * r;
}

bool inDisc(double u, double v, double cx, double cy, double r) {
    return (u - cx) * (u - cx) + (v - cy) * (v - cy) <= r * r;
}

// Distance from (u, v) to the segment from a to b.
double segmentDistance(double u, double v, double ax, double ay, double bx, double by) {
    double dx = bx - ax, dy = by - ay;
    double t = std::clamp(((u - ax) * dx + (v - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    double px = ax + t * dx - u, py = ay + t * dy - v;
    return std::sqrt(px * px + py * py);
}

// A "Q": a ring with a tail to the lower right.
bool inRing(double u, double v) {
    double d = std::sqrt((u - 0.47) * (u - 0.47) + (v - 0.46) * (v - 0.46));
    if (d >= 0.17 && d <= 0.29) return true;
    return segmentDistance(u, v, 0.58, 0.60, 0.78, 0.82) <= 0.065;
}

bool inExclamation(double u, double v) {
    if (u >= 0.43 && u <= 0.57 && v >= 0.18 && v <= 0.60) return true;
    return inDisc(u, v, 0.5, 0.75, 0.075);
}

bool inGlyph(Design::Glyph glyph, double u, double v) {
    switch (glyph) {
        case Design::Glyph::Ring: return inRing(u, v);
        case Design::Glyph::Exclamation: return inExclamation(u, v);
        default: return false;
    }
}

}  // namespace

std::vector<uint8_t> PaintIcon(int number, int size) {
    if (size < 1 || size > 256) return {};
    const Design d = designOf(number);
    constexpr int kSub = 4;
    std::vector<uint8_t> pixels(static_cast<size_t>(size) * static_cast<size_t>(size) * 4);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // Premultiplied sums over the samples of this pixel.
            double r = 0, g = 0, b = 0, a = 0;
            for (int sy = 0; sy < kSub; ++sy) {
                for (int sx = 0; sx < kSub; ++sx) {
                    double u = (x + (sx + 0.5) / kSub) / size, v = (y + (sy + 0.5) / kSub) / size;
                    bool inside = d.disc ? inDisc(u, v, 0.5, 0.5, 0.47) : inRoundedSquare(u, v);
                    if (!inside) continue;
                    const Rgb& c = inGlyph(d.glyph, u, v) ? d.glyphColour : d.background;
                    r += c.r;
                    g += c.g;
                    b += c.b;
                    a += 1;
                }
            }
            uint8_t* p = &pixels[(static_cast<size_t>(y) * static_cast<size_t>(size) + static_cast<size_t>(x)) * 4];
            if (a > 0) {
                p[0] = static_cast<uint8_t>(std::lround(r / a));
                p[1] = static_cast<uint8_t>(std::lround(g / a));
                p[2] = static_cast<uint8_t>(std::lround(b / a));
            }
            p[3] = static_cast<uint8_t>(std::lround(255.0 * a / (kSub * kSub)));
        }
    }
    return pixels;
}

const Fl_RGB_Image* IconImage(int number, int size) {
    struct Cached {
        std::vector<uint8_t> pixels;
        std::unique_ptr<Fl_RGB_Image> image;
    };
    static std::map<std::pair<int, int>, Cached> cache;
    auto key = std::make_pair(number, size);
    auto it = cache.find(key);
    if (it != cache.end()) return it->second.image.get();
    Cached c;
    c.pixels = PaintIcon(number, size);
    if (c.pixels.empty()) return nullptr;
    // The image points into the pixel vector, whose buffer stays put when the entry moves.
    c.image = std::make_unique<Fl_RGB_Image>(c.pixels.data(), size, size, 4);
    return cache.emplace(key, std::move(c)).first->second.image.get();
}

}  // namespace ui::fltk
