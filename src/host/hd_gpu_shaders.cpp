#include "host/hd_gpu_shaders.hpp"

namespace tolvane {

// One triangle covering the viewport, without vertex attributes.
const char* const kHdGpuVertexSource = R"(#version 330
void main() {
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    gl_Position = vec4(2.0 * p - 1.0, 0.0, 1.0);
}
)";

// Per output pixel, exactly the CPU raster: affine sampling (nearest or
// bilinear), insertion into the two nearest samples, colour effects, RGB24
// expansion, optional grading. Integer arithmetic only; the frame's
// validation keeps every value within signed 32 bits.
const char* const kHdGpuFragmentSource = R"(#version 330
uniform isampler2D top_plane;
uniform isampler2D second_plane;
uniform isampler2D metadata;
uniform usampler2D palette_plane;
uniform usampler2D surface0;
uniform usampler2D surface1;
uniform sampler2D grading;
uniform ivec2 source_size;
uniform ivec2 output_size;
uniform int scale;
uniform int graded;
out vec4 result;

struct Sample { int color; int key; int layer; int first; int second; int opaque; int semi; };

Sample unpack(ivec4 t) {
    return Sample(t.x, t.y, t.z & 7, (t.z >> 3) & 1, (t.z >> 4) & 1, (t.z >> 5) & 1, (t.z >> 6) & 1);
}

void insert(inout Sample f, inout Sample b, Sample s) {
    if (s.key < f.key) { b = f; f = s; }
    else if (s.key < b.key) { b = s; }
}

int red_of(int c) { return c & 31; }
int g6_of(int c) { return (((c >> 5) & 31) << 1) | ((c >> 15) & 1); }
int blue_of(int c) { return (c >> 10) & 31; }
int pack16(int r, int g6, int b) { return r | ((g6 >> 1) << 5) | (b << 10); }

// -1: no colour.
int sample_layer(int i, int size, bool wrap, int u, int v, bool smoothing, int row) {
    int mask = size - 1;
    int tx = u >> 8, ty = v >> 8;
    if (wrap) { tx &= mask; ty &= mask; }
    else if (tx < 0 || ty < 0 || tx > mask || ty > mask) return -1;
    int i00 = int(i == 0 ? texelFetch(surface0, ivec2(tx, ty), 0).r : texelFetch(surface1, ivec2(tx, ty), 0).r);
    if (i00 == 0) return -1;
    int c00 = int(texelFetch(palette_plane, ivec2(i00, row), 0).r);
    if (!smoothing) return c00;
    int tx1 = tx + 1, ty1 = ty + 1;
    if (wrap) { tx1 &= mask; ty1 &= mask; }
    else if (tx1 > mask || ty1 > mask) return c00;
    int i10 = int(i == 0 ? texelFetch(surface0, ivec2(tx1, ty), 0).r : texelFetch(surface1, ivec2(tx1, ty), 0).r);
    int i01 = int(i == 0 ? texelFetch(surface0, ivec2(tx, ty1), 0).r : texelFetch(surface1, ivec2(tx, ty1), 0).r);
    int i11 = int(i == 0 ? texelFetch(surface0, ivec2(tx1, ty1), 0).r : texelFetch(surface1, ivec2(tx1, ty1), 0).r);
    if (i10 == 0 || i01 == 0 || i11 == 0) return c00;
    int c10 = int(texelFetch(palette_plane, ivec2(i10, row), 0).r);
    int c01 = int(texelFetch(palette_plane, ivec2(i01, row), 0).r);
    int c11 = int(texelFetch(palette_plane, ivec2(i11, row), 0).r);
    int fx = u & 255, fy = v & 255;
    int w00 = (256 - fx) * (256 - fy), w10 = fx * (256 - fy), w01 = (256 - fx) * fy, w11 = fx * fy;
    int colour = 0;
    for (int shift = 0; shift <= 10; shift += 5) {
        int ch = (((c00 >> shift) & 31) * w00 + ((c10 >> shift) & 31) * w10 + ((c01 >> shift) & 31) * w01 +
                  ((c11 >> shift) & 31) * w11 + 32768) >> 16;
        colour |= (ch & 31) << shift;
    }
    return colour;
}

int shown(Sample f, Sample b, int mode, int eva, int evb, int evy) {
    bool first = f.first != 0, second = b.opaque != 0 && b.second != 0;
    int kind = 0; // 0 plain, 1 blend, 2 fade
    if (!first) kind = 0;
    else if (second && (mode == 1 || f.semi != 0)) kind = 1;
    else kind = (evy != 0 && (mode == 2 || mode == 3)) ? 2 : 0;
    int a = f.color;
    if (kind == 1) {
        int c = b.color;
        return pack16(min((red_of(a) * eva + red_of(c) * evb + 8) >> 4, 31),
                      min((g6_of(a) * eva + g6_of(c) * evb + 8) >> 4, 63),
                      min((blue_of(a) * eva + blue_of(c) * evb + 8) >> 4, 31));
    }
    if (kind == 2) {
        if (mode == 2)
            return pack16(red_of(a) + (((31 - red_of(a)) * evy + 8) >> 4), g6_of(a) + (((63 - g6_of(a)) * evy + 8) >> 4),
                          blue_of(a) + (((31 - blue_of(a)) * evy + 8) >> 4));
        return pack16(red_of(a) - ((red_of(a) * evy + 7) >> 4), g6_of(a) - ((g6_of(a) * evy + 7) >> 4),
                      blue_of(a) - ((blue_of(a) * evy + 7) >> 4));
    }
    return a & 0x7FFF;
}

int expand(int c) { return (c << 3) | (c >> 2); }

void main() {
    ivec2 p = ivec2(gl_FragCoord.xy);
    if (source_size != output_size)
        p = p * (source_size / output_size) + p * (source_size % output_size) / output_size;
    ivec2 native = p / scale;
    int sx = p.x % scale, sy = p.y % scale;
    ivec4 config = texelFetch(metadata, ivec2(0, native.y), 0);
    ivec4 extra = texelFetch(metadata, ivec2(1, native.y), 0);
    ivec4 top = texelFetch(top_plane, native, 0);
    ivec3 rgb;
    if (config.x == 2) {
        rgb = ivec3(top.w & 255, (top.w >> 8) & 255, (top.w >> 16) & 255);
    } else if (((top.z >> 14) & 1) != 0) {
        rgb = ivec3(0);
    } else {
        Sample f = unpack(top);
        Sample b = unpack(texelFetch(second_plane, native, 0));
        int window = (top.z >> 8) & 63;
        int bldcnt = config.z, bldalpha = config.w;
        for (int i = 0; i < 2; ++i) {
            ivec4 head = texelFetch(metadata, ivec2(2 + 3 * i, native.y), 0);
            if (head.x == 0 || ((window >> (2 + i)) & 1) == 0) continue;
            ivec4 steps = texelFetch(metadata, ivec2(3 + 3 * i, native.y), 0);
            ivec4 change = texelFetch(metadata, ivec2(4 + 3 * i, native.y), 0);
            int pa = steps.x + change.x * sy / scale, pc = steps.y + change.y * sy / scale;
            int u = head.z + steps.z * sy / scale - config.y * pa + native.x * pa + pa * sx / scale;
            int v = head.w + steps.w * sy / scale - config.y * pc + native.x * pc + pc * sx / scale;
            int bgcnt = head.y;
            int size = 128 << ((bgcnt >> 14) & 3);
            int colour = sample_layer(i, size, ((bgcnt >> 13) & 1) != 0, u, v, extra.y != 0, native.y);
            if (colour < 0) continue;
            insert(f, b, Sample(colour, (bgcnt & 3) * 256 + 130 + i, 2 + i, ((window >> 5) & 1) & ((bldcnt >> (2 + i)) & 1),
                                (bldcnt >> (10 + i)) & 1, 1, 0));
        }
        int c = shown(f, b, (bldcnt >> 6) & 3, min(bldalpha & 31, 16), min((bldalpha >> 8) & 31, 16), min(extra.x, 16));
        rgb = ivec3(expand(c & 31), expand((c >> 5) & 31), expand((c >> 10) & 31));
    }
    if (graded != 0) {
        int index = (rgb.r >> 3) | ((rgb.g >> 3) << 5) | ((rgb.b >> 3) << 10);
        result = vec4(texelFetch(grading, ivec2(index & 255, index >> 8), 0).rgb, 1.0);
    } else {
        result = vec4(vec3(rgb) / 255.0, 1.0);
    }
}
)";

} // namespace tolvane
