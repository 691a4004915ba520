/*
 * Turns 15-bit colours into what a chosen screen would show, by table lookup.
 * lcd_build_color_table fills the RGB table through a colorimetric model or the classic channel
 * mix, and the texel table is packed from that result, so it has to come second. The frame
 * routines index the tables with the top five bits of each channel. A raw model has no RGB table,
 * and its pixels keep their bytes.
 */
#include "video/lcd_colour.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace gba {

namespace {

constexpr uint32_t kColours = 32768;

using Mat3 = std::array<std::array<double, 3>, 3>;
using Vec3 = std::array<double, 3>;

// Clamps to 0..1 and rounds to nearest: 0.5 gives 127.5 + 0.5 = 128.
uint8_t to_byte(double v) {
    if (v < 0) return 0;
    return uint8_t(int(std::min(v, 1.0) * 255.0 + 0.5));
}

// Cofactors divided by the determinant, so the matrix must be invertible. For a matrix of
// primaries that means three points not on one line.
Mat3 inverse(const Mat3& m) {
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    Mat3 r{};
    r[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det;
    r[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
    r[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
    r[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det;
    r[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
    r[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
    r[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det;
    r[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
    r[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
    return r;
}

// The product applies `b` first, then `a`, to a column vector.
Mat3 multiply(const Mat3& a, const Mat3& b) {
    Mat3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) r[i][j] += a[i][k] * b[k][j];
    return r;
}

Vec3 multiply_vector(const Mat3& m, const Vec3& v) {
    Vec3 r{};
    for (int i = 0; i < 3; ++i) r[i] = m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2];
    return r;
}

struct Chromaticity {
    double x, y;
};

// The XYZ colour of a chromaticity scaled to Y = 1; y must not be 0. For (0.3127, 0.329) it is
// about (0.950, 1, 1.089).
Vec3 xyz_of(Chromaticity c) { return {c.x / c.y, 1.0, (1.0 - c.x - c.y) / c.y}; }

// RGB-to-XYZ matrix of three primaries and a white point.
Mat3 rgb_to_xyz(const Chromaticity primaries[3], Chromaticity white) {
    Mat3 p{};
    for (int k = 0; k < 3; ++k) {
        const Vec3 column = xyz_of(primaries[k]);
        for (int i = 0; i < 3; ++i) p[i][k] = column[i];
    }
    // Solves for the amount of each primary that together make the white point. Scaling the
    // columns by it makes RGB (1, 1, 1) map exactly to `white`.
    const Vec3 s = multiply_vector(inverse(p), xyz_of(white));
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 3; ++i) p[i][k] *= s[k];
    return p;
}

// black_level is the floor added to linear light, and luminance scales linear light before the
// matrix.
struct Panel {
    double default_lighting;
    bool lit_gamma; // gamma 2.2 + 1.6 x lighting, else 2.2
    double black_level, luminance;
    Chromaticity primaries[3], white;
};

// At their default lighting the three panels get gamma 3.32, 2.44 and 2.2.
constexpr Panel kReflective = {0.7, true, 0.055, 0.91, {{0.4925, 0.31}, {0.315, 0.4825}, {0.1625, 0.1925}}, {0.3127, 0.329}};
constexpr Panel kFrontlit = {0.15, true, 0.03, 0.91, {{0.4925, 0.31}, {0.315, 0.4825}, {0.1625, 0.1925}}, {0.3127, 0.329}};
constexpr Panel kBacklit = {0.0, false, 0.002, 0.935, {{0.6191, 0.3454}, {0.3269, 0.6003}, {0.1436, 0.0893}}, {0.3127, 0.329}};
constexpr Chromaticity kSrgb[3] = {{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}};
constexpr Chromaticity kDisplayP3[3] = {{0.68, 0.32}, {0.265, 0.69}, {0.15, 0.06}};
constexpr Chromaticity kD65 = {0.3127, 0.329};

// Expects linear light, so it has to follow the matrix and the black level. The straight segment
// near 0 replaces the power curve there.
double srgb_encode(double v) { return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055; }

void build_managed(uint8_t* table, const Panel& panel, const LcdModelConfig& config) {
    // Any negative lighting selects the panel's default, while 0 is a real setting that gives
    // gamma 2.2. Values above 1 count as 1.
    double lighting = config.lighting < 0 ? panel.default_lighting : std::min(config.lighting, 1.0);
    const double gamma = panel.lit_gamma ? 2.2 + 1.6 * lighting : 2.2;
    // Panel RGB goes to XYZ and from there to the target's RGB. Both sides use the same white
    // point, so greys stay neutral.
    const Mat3 m = multiply(inverse(rgb_to_xyz(config.target == 1 ? kDisplayP3 : kSrgb, kD65)),
                            rgb_to_xyz(panel.primaries, panel.white));
    double linear[32];
    for (int level = 0; level < 32; ++level)
        linear[level] = std::min(1.0, std::pow(level / 31.0, gamma)) * panel.luminance;
    for (uint32_t i = 0; i < kColours; ++i) {
        // The index holds red in bits 0-4, green in bits 5-9 and blue in bits 10-14, as
        // lcd_colour_index builds it.
        const Vec3 out = multiply_vector(m, {linear[i & 31], linear[(i >> 5) & 31], linear[i >> 10]});
        for (int k = 0; k < 3; ++k) {
            // A panel colour outside the target's primaries gives channels below 0 or above 1.
            // They are cut off before the black level is added, so the floor holds for every
            // entry.
            double v = std::clamp(out[k], 0.0, 1.0);
            // Compresses the range above the floor: with black level 0.055, 0 becomes 0.055 and 1
            // stays 1.
            v = v * (1.0 - panel.black_level) + panel.black_level;
            table[i * 3 + k] = to_byte(srgb_encode(v));
        }
    }
}

void build_classic(uint8_t* table) {
    double curve[32];
    for (int level = 0; level < 32; ++level) curve[level] = std::pow(level / 31.0, 4.0);
    for (uint32_t i = 0; i < kColours; ++i) {
        const double r = curve[i & 31], g = curve[(i >> 5) & 31], b = curve[i >> 10];
        // The weights of a row may add up to more than 255, and the factor 255 / 280 brings the
        // result back under 1. White's red sum is 305, which gives about 0.988 and the byte 252.
        auto channel = [](double sum) { return std::pow(sum / 255.0, 1.0 / 2.2) * 255.0 / 280.0; };
        table[i * 3 + 0] = to_byte(channel(255 * r + 50 * g + 0 * b));
        table[i * 3 + 1] = to_byte(channel(10 * r + 230 * g + 30 * b));
        table[i * 3 + 2] = to_byte(channel(50 * r + 10 * g + 220 * b));
    }
}

// Drops the low three bits of each channel: the pixel (255, 0, 8) has levels 31, 0 and 1, hence
// index 31 + 1024 = 1055.
inline uint32_t index_of(const uint8_t* pixel) {
    return lcd_colour_index(pixel[0] >> 3, pixel[1] >> 3, pixel[2] >> 3);
}

// The names give the order from the top byte of the integer down, with alpha full: (1, 2, 3) packs
// to 0xFF010203 here and to 0xFF030201 in pack_abgr.
inline uint32_t pack_argb(const uint8_t* rgb) { return 0xFF000000u | (rgb[0] << 16) | (rgb[1] << 8) | rgb[2]; }
inline uint32_t pack_abgr(const uint8_t* rgb) { return 0xFF000000u | (rgb[2] << 16) | (rgb[1] << 8) | rgb[0]; }

} // namespace

bool parse_lcd_model_name(const char* text, size_t length, LcdScreen* screen) {
    static constexpr struct {
        const char* name;
        LcdScreen screen;
    } kNames[] = {{"raw", LcdScreen::raw}, {"unlit", LcdScreen::unlit}, {"frontlit", LcdScreen::frontlit},
                  {"backlit", LcdScreen::backlit}, {"classic", LcdScreen::classic}};
    if (!text || !screen) return false;
    for (const auto& entry : kNames) {
        // Comparing lengths first keeps memcmp inside both strings, so `text` needs no terminator.
        // Case matters.
        if (std::strlen(entry.name) == length && std::memcmp(entry.name, text, length) == 0) {
            *screen = entry.screen;
            return true;
        }
    }
    return false;
}

void lcd_build_color_table(LcdColorModel& model, const LcdModelConfig& config, int packing) {
    // Drops the tables of an earlier model, so a switch to raw leaves none behind. Raw also
    // ignores `packing`.
    model = LcdColorModel{};
    if (config.screen == LcdScreen::raw) {
        model.raw = true;
        return;
    }
    auto table = std::make_unique<uint8_t[]>(kColours * 3);
    switch (config.screen) {
    case LcdScreen::unlit: build_managed(table.get(), kReflective, config); break;
    case LcdScreen::frontlit: build_managed(table.get(), kFrontlit, config); break;
    case LcdScreen::backlit: build_managed(table.get(), kBacklit, config); break;
    default: build_classic(table.get()); break;
    }
    // The table must be in the model before the texel table is built, which reads it from there.
    model.rgb_table = std::move(table);
    if (packing != kLcdPackingNone) lcd_build_texel_table(model, packing);
}

// Replaces any earlier texel table and records its packing, which pack_rgb24_texels compares
// before using it. A packing other than ABGR is packed as ARGB.
void lcd_build_texel_table(LcdColorModel& model, int packing) {
    auto texels = std::make_unique<uint32_t[]>(kColours);
    if (model.rgb_table) {
        for (uint32_t i = 0; i < kColours; ++i) {
            const uint8_t* rgb = &model.rgb_table[i * 3];
            texels[i] = packing == kLcdPackingAbgr8888 ? pack_abgr(rgb) : pack_argb(rgb);
        }
    }
    model.texel_table = std::move(texels);
    model.texel_packing = packing;
}

// Does nothing for a model without an RGB table or for kLcdPackingNone; existing texels then stay.
void lcd_set_texel_packing(LcdColorModel& model, int packing) {
    if (model.rgb_table && packing != kLcdPackingNone) lcd_build_texel_table(model, packing);
}

void lcd_map_rgb24(const LcdColorModel& model, const uint8_t* src, uint8_t* dst, int width, int height) {
    // Negative sizes must stop here, as the conversion to size_t would make them huge.
    if (width <= 0 || height <= 0) return;
    const size_t pixels = size_t(width) * size_t(height);
    if (!model.rgb_table) {
        if (src != dst) std::memmove(dst, src, pixels * 3);
        return;
    }
    for (size_t p = 0; p < pixels; ++p) {
        // The index is taken from all three source bytes before the first is written, so mapping a
        // frame onto itself works.
        const uint8_t* entry = &model.rgb_table[index_of(src + p * 3) * 3];
        dst[p * 3 + 0] = entry[0];
        dst[p * 3 + 1] = entry[1];
        dst[p * 3 + 2] = entry[2];
    }
}

void pack_rgb24_texels(const LcdColorModel& model, const uint8_t* src, uint32_t* dst, int width, int height,
                       bool abgr) {
    if (width <= 0 || height <= 0) return;
    const size_t pixels = size_t(width) * size_t(height);
    const int wanted = abgr ? kLcdPackingAbgr8888 : kLcdPackingArgb8888;
    // The texel table serves when its packing matches the wanted one. Otherwise each pixel is
    // packed on the spot, from the RGB table or, without one, from the source bytes.
    if (model.texel_table && model.texel_packing == wanted) {
        for (size_t p = 0; p < pixels; ++p) dst[p] = model.texel_table[index_of(src + p * 3)];
        return;
    }
    for (size_t p = 0; p < pixels; ++p) {
        const uint8_t* rgb = model.rgb_table ? &model.rgb_table[index_of(src + p * 3) * 3] : src + p * 3;
        dst[p] = abgr ? pack_abgr(rgb) : pack_argb(rgb);
    }
}

const char* texture_packing_backend_name() {
    return "HLE (fused native texture packing; RGB24 capability fallback)";
}

} // namespace gba
