/*
 * Draws a captured frame at a multiple of its size with raw OpenGL calls inside SDL's own renderer
 * and context. hd_gpu_init resolves the entry points, builds the shader program and fills the
 * slot; hd_gpu_render then checks each frame while packing its rows into integer arrays, uploads
 * them as textures and draws into an SDL target texture, which it returns. Because SDL shares the
 * context, its GL state is saved before the raw drawing and put back afterwards. A null result
 * means this path drew nothing usable; a rejected frame leaves the renderer ready for the next
 * one, while GL errors or a changed context disable it until the slot is released.
 */
#include "host/hd_gpu.hpp"

#include <SDL_opengl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/hd_gpu_shaders.hpp"

namespace tolvane {

namespace {

using Frame = gba::GbaHighResolutionFrame;

// GL entry points, resolved through SDL in this order.
#define HD_GPU_ENTRY_POINTS(X)                                                                                    \
    X(GetString, const GLubyte*(APIENTRY*)(GLenum))                                                             \
    X(GetIntegerv, void(APIENTRY*)(GLenum, GLint*))                                                             \
    X(GetBooleanv, void(APIENTRY*)(GLenum, GLboolean*))                                                         \
    X(IsEnabled, GLboolean(APIENTRY*)(GLenum))                                                                  \
    X(GetError, GLenum(APIENTRY*)())                                                                            \
    X(Enable, void(APIENTRY*)(GLenum))                                                                          \
    X(Disable, void(APIENTRY*)(GLenum))                                                                         \
    X(Viewport, void(APIENTRY*)(GLint, GLint, GLsizei, GLsizei))                                                \
    X(Scissor, void(APIENTRY*)(GLint, GLint, GLsizei, GLsizei))                                                 \
    X(ColorMask, void(APIENTRY*)(GLboolean, GLboolean, GLboolean, GLboolean))                                   \
    X(PixelStorei, void(APIENTRY*)(GLenum, GLint))                                                              \
    X(ActiveTexture, void(APIENTRY*)(GLenum))                                                                   \
    X(GenTextures, void(APIENTRY*)(GLsizei, GLuint*))                                                           \
    X(DeleteTextures, void(APIENTRY*)(GLsizei, const GLuint*))                                                  \
    X(BindTexture, void(APIENTRY*)(GLenum, GLuint))                                                             \
    X(TexParameteri, void(APIENTRY*)(GLenum, GLenum, GLint))                                                    \
    X(TexImage2D, void(APIENTRY*)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)) \
    X(TexSubImage2D, void(APIENTRY*)(GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const void*)) \
    X(CreateShader, GLuint(APIENTRY*)(GLenum))                                                                  \
    X(ShaderSource, void(APIENTRY*)(GLuint, GLsizei, const GLchar* const*, const GLint*))                      \
    X(CompileShader, void(APIENTRY*)(GLuint))                                                                   \
    X(GetShaderiv, void(APIENTRY*)(GLuint, GLenum, GLint*))                                                     \
    X(GetShaderInfoLog, void(APIENTRY*)(GLuint, GLsizei, GLsizei*, GLchar*))                                   \
    X(DeleteShader, void(APIENTRY*)(GLuint))                                                                    \
    X(CreateProgram, GLuint(APIENTRY*)())                                                                       \
    X(AttachShader, void(APIENTRY*)(GLuint, GLuint))                                                            \
    X(LinkProgram, void(APIENTRY*)(GLuint))                                                                     \
    X(BindFragDataLocation, void(APIENTRY*)(GLuint, GLuint, const GLchar*))                                    \
    X(GetProgramiv, void(APIENTRY*)(GLuint, GLenum, GLint*))                                                    \
    X(GetProgramInfoLog, void(APIENTRY*)(GLuint, GLsizei, GLsizei*, GLchar*))                                  \
    X(UseProgram, void(APIENTRY*)(GLuint))                                                                      \
    X(DeleteProgram, void(APIENTRY*)(GLuint))                                                                   \
    X(GetUniformLocation, GLint(APIENTRY*)(GLuint, const GLchar*))                                              \
    X(Uniform1i, void(APIENTRY*)(GLint, GLint))                                                                 \
    X(Uniform2i, void(APIENTRY*)(GLint, GLint, GLint))                                                          \
    X(GenVertexArrays, void(APIENTRY*)(GLsizei, GLuint*))                                                       \
    X(DeleteVertexArrays, void(APIENTRY*)(GLsizei, const GLuint*))                                              \
    X(BindVertexArray, void(APIENTRY*)(GLuint))                                                                 \
    X(BindBuffer, void(APIENTRY*)(GLenum, GLuint))                                                              \
    X(DrawArrays, void(APIENTRY*)(GLenum, GLint, GLsizei))

constexpr GLenum kPixelUnpackBuffer = 0x88EC, kPixelUnpackBinding = 0x88EF, kVertexArrayBinding = 0x85B5;
constexpr GLenum kRgba32i = 0x8D82, kRgbaInteger = 0x8D99, kR16ui = 0x8234, kR8ui = 0x8232, kRedInteger = 0x8D94;
constexpr GLenum kFramebufferSrgb = 0x8DB9, kRasterizerDiscard = 0x8C89;
constexpr GLenum kFragmentShader = 0x8B30, kVertexShader = 0x8B31, kCompileStatus = 0x8B81, kLinkStatus = 0x8B82;
constexpr GLenum kCurrentProgram = 0x8B8D, kMaxTextureImageUnits = 0x8872;
// SavedGlState.enabled uses the same index, so the array length there and the loops over 8 must
// change together with this list.
constexpr GLenum kCapabilities[8] = {GL_BLEND,        GL_SCISSOR_TEST, GL_DEPTH_TEST,    GL_STENCIL_TEST,
                                     GL_CULL_FACE,    GL_DITHER,       kFramebufferSrgb, kRasterizerDiscard};
// Alignment has to stay first: set_working_state sets it to 1 and then zeroes entries 1 to 5 in a
// loop.
constexpr GLenum kUnpackParameters[6] = {GL_UNPACK_ALIGNMENT,   GL_UNPACK_ROW_LENGTH, GL_UNPACK_SKIP_PIXELS,
                                         GL_UNPACK_SKIP_ROWS,   GL_UNPACK_SWAP_BYTES, GL_UNPACK_LSB_FIRST};

// Holds what the raw drawing changes in the shared context. The bound array has the 2D texture of
// units 0 to 6, one for each sampler the program uses.
struct SavedGlState {
    GLint program = 0, active_unit = 0, vertex_array = 0, unpack_buffer = 0;
    GLint viewport[4] = {}, scissor[4] = {};
    GLboolean colour_mask[4] = {};
    GLboolean enabled[8] = {};
    GLint unpack[6] = {};
    GLint bound[7] = {};
};

// One cached upload of an indexed surface. The weak pointer does not keep the surface alive; it
// only tells whether the address in the cache key still means the same object. The serial is that
// of the last render that used the texture.
struct SurfaceTexture {
    std::weak_ptr<const Frame::IndexedSurface> snapshot;
    GLuint texture = 0;
    uint64_t serial = 0;
};

} // namespace

// Everything behind an HdGpuSlot. The GL names in it mean something only in the stored context, so
// code that uses or deletes them first checks that this context is current.
struct HdGpuRenderer {
// Expands each list entry into a function type alias and a null pointer member, so the list is the
// single place to add an entry point.
#define HD_GPU_FIELD(name, type) \
    using name##Function = type;   \
    name##Function gl##name = nullptr;
    HD_GPU_ENTRY_POINTS(HD_GPU_FIELD)
#undef HD_GPU_FIELD
    SDL_Renderer* renderer = nullptr;
    SDL_GLContext context = nullptr;
    SDL_Texture* target = nullptr;
    // The size really allocated, which may be a halved version of the requested size below.
    uint32_t target_width = 0, target_height = 0;
    uint32_t limit = 0;
    // The full size, frame times scale, for which the target was made. A change here, not in the
    // allocated size, is what calls for a new target.
    uint32_t requested_width = 0, requested_height = 0;
    GLuint program = 0;
    GLuint vertex_array = 0;
    // The index is also the texture unit: 0 to 3 are the per-frame planes, 4 and 5 are 1x1 maps
    // for rows without a surface, and 6 is the grading table.
    GLuint textures[7] = {};
    // Size at which planes 0 to 3 were last allocated; zero until the first upload.
    uint32_t plane_width = 0, plane_height = 0;
    // Once set it is not cleared, and both hd_gpu_init and hd_gpu_render refuse this renderer.
    bool disabled = false;
    bool context_lost = false;
    uint64_t serial = 0, frames = 0, surface_uploads = 0;
    std::unordered_map<const Frame::IndexedSurface*, SurfaceTexture> surfaces;
    // Packed copies of the frame, kept between renders so that their memory is reused.
    std::vector<int32_t> top, second, meta;
    std::vector<uint16_t> palettes;
};

namespace {

SavedGlState save_gl_state(HdGpuRenderer& g) {
    SavedGlState s;
    g.glGetIntegerv(kCurrentProgram, &s.program);
    g.glGetIntegerv(GL_ACTIVE_TEXTURE, &s.active_unit);
    g.glGetIntegerv(kVertexArrayBinding, &s.vertex_array);
    g.glGetIntegerv(kPixelUnpackBinding, &s.unpack_buffer);
    g.glGetIntegerv(GL_VIEWPORT, s.viewport);
    g.glGetIntegerv(GL_SCISSOR_BOX, s.scissor);
    g.glGetBooleanv(GL_COLOR_WRITEMASK, s.colour_mask);
    for (int i = 0; i < 8; ++i) s.enabled[i] = g.glIsEnabled(kCapabilities[i]);
    for (int i = 0; i < 6; ++i) g.glGetIntegerv(kUnpackParameters[i], &s.unpack[i]);
    // A texture binding can be queried only for the active unit, so the loop has to select each
    // one. The original unit was read before this and is selected again afterwards.
    for (int i = 0; i < 7; ++i) {
        g.glActiveTexture(GLenum(GL_TEXTURE0 + i));
        g.glGetIntegerv(GL_TEXTURE_BINDING_2D, &s.bound[i]);
    }
    g.glActiveTexture(GLenum(s.active_unit));
    return s;
}

// Makes uploads and drawing independent of what SDL left behind. With an unpack buffer bound, GL
// would read the data pointers as offsets into that buffer, and other row settings would skip or
// misplace pixels. Blending, culling or a depth test could alter or drop the output. Call it only
// after save_gl_state.
void set_working_state(HdGpuRenderer& g) {
    g.glBindBuffer(kPixelUnpackBuffer, 0);
    g.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (int i = 1; i < 6; ++i) g.glPixelStorei(kUnpackParameters[i], 0);
    for (GLenum cap : kCapabilities) g.glDisable(cap);
    g.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

void hd_gpu_restore_gl_state(HdGpuRenderer& g, const SavedGlState& s) {
    g.glUseProgram(GLuint(s.program));
    g.glBindVertexArray(GLuint(s.vertex_array));
    g.glBindBuffer(kPixelUnpackBuffer, GLuint(s.unpack_buffer));
    for (int i = 0; i < 6; ++i) g.glPixelStorei(kUnpackParameters[i], s.unpack[i]);
    // This loop leaves unit 6 selected, so the active unit must be restored after it.
    for (int i = 0; i < 7; ++i) {
        g.glActiveTexture(GLenum(GL_TEXTURE0 + i));
        g.glBindTexture(GL_TEXTURE_2D, GLuint(s.bound[i]));
    }
    g.glActiveTexture(GLenum(s.active_unit));
    g.glViewport(s.viewport[0], s.viewport[1], s.viewport[2], s.viewport[3]);
    g.glScissor(s.scissor[0], s.scissor[1], s.scissor[2], s.scissor[3]);
    g.glColorMask(s.colour_mask[0], s.colour_mask[1], s.colour_mask[2], s.colour_mask[3]);
    for (int i = 0; i < 8; ++i) (s.enabled[i] ? g.glEnable : g.glDisable)(kCapabilities[i]);
}

// Returns 0 when compilation fails, after printing the log and deleting the shader, so the caller
// has nothing to free for that stage.
GLuint hd_gpu_compile_shader(HdGpuRenderer& g, GLenum type, const char* source) {
    const GLuint shader = g.glCreateShader(type);
    g.glShaderSource(shader, 1, &source, nullptr);
    g.glCompileShader(shader);
    GLint ok = 0;
    g.glGetShaderiv(shader, kCompileStatus, &ok);
    if (ok) return shader;
    char log[4096] = {};
    g.glGetShaderInfoLog(shader, sizeof log - 1, nullptr, log);
    std::fprintf(stderr, "hd_gpu: shader unavailable: %s\n", log);
    g.glDeleteShader(shader);
    return 0;
}

// Allocates the texture's storage anew and leaves it bound to its unit. Nearest filtering is
// required: integer textures cannot be sampled with linear filters, and the default minifying
// filter expects mipmaps that are not made here. Null data reserves the storage without filling
// it.
void hd_gpu_setup_texture(HdGpuRenderer& g, int unit, GLint internal_format, int32_t width, int32_t height,
                          GLenum format, GLenum type, const void* data) {
    g.glActiveTexture(GLenum(GL_TEXTURE0 + unit));
    g.glBindTexture(GL_TEXTURE_2D, g.textures[unit]);
    g.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    g.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    g.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    g.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    g.glTexImage2D(GL_TEXTURE_2D, 0, internal_format, width, height, 0, format, type, data);
}

// Deletes the GL objects (the context must be current).
void delete_gl_objects(HdGpuRenderer& g) {
    for (auto& [address, entry] : g.surfaces) g.glDeleteTextures(1, &entry.texture);
    g.surfaces.clear();
    // All seven names are generated in one call, so the first one tells whether they exist. The
    // names are zeroed below, which makes a second call delete nothing.
    if (g.textures[0]) g.glDeleteTextures(7, g.textures);
    if (g.vertex_array) g.glDeleteVertexArrays(1, &g.vertex_array);
    if (g.program) g.glDeleteProgram(g.program);
    std::fill(std::begin(g.textures), std::end(g.textures), 0u);
    g.vertex_array = 0;
    g.program = 0;
}

// The exact length lets the packing loop index every column without a further check, and a layer
// of at most 5 fits the three bits sample_flags gives it.
bool sample_layers_valid(const std::vector<gba::LayerSample>& samples, uint32_t width) {
    if (samples.size() != width) return false;
    for (const gba::LayerSample& s : samples)
        if (s.layer > 5) return false;
    return true;
}

// Packs a sample into seven bits, with the layer in the lowest three. An opaque second-target
// sample on layer 2 becomes 2 + 16 + 32 = 50. The upper bits stay free for the window and black
// masks of the front sample.
int32_t sample_flags(const gba::LayerSample& s) {
    return int32_t(s.layer & 7) | (s.first_target ? 8 : 0) | (s.second_target ? 16 : 0) | (s.opaque ? 32 : 0) |
           (s.semi_transparent ? 64 : 0);
}

// Checks the frame and fills the upload buffers (when `g` is given).
bool validate_and_fill(HdGpuRenderer* g, const Frame::DrawFrame& f, uint32_t limit) {
    // The lower bound on scale also keeps the division by scale - 1 below from dividing by zero.
    // The limit has to cover both sides because the sample planes are textures of exactly the
    // frame's size.
    if (f.width < 240 || f.width > 1280 || f.height < 160 || f.height > 864 || f.scale < 2 || f.scale > 128 ||
        f.rows.size() != f.height || limit < std::max(f.width, f.height))
        return false;
    // Without a renderer the same code fills throwaway buffers, so hd_gpu_frame_valid cannot
    // disagree with what hd_gpu_render accepts.
    std::vector<int32_t> scratch_top, scratch_second, scratch_meta;
    std::vector<uint16_t> scratch_palettes;
    std::vector<int32_t>& top = g ? g->top : scratch_top;
    std::vector<int32_t>& second = g ? g->second : scratch_second;
    std::vector<int32_t>& meta = g ? g->meta : scratch_meta;
    std::vector<uint16_t>& palettes = g ? g->palettes : scratch_palettes;
    const size_t w = f.width, h = f.height;
    // Zeroing matters: native rows and disabled captures leave fields unwritten, and those must
    // not show values from the previous frame. A rejected frame may leave the buffers half filled,
    // but hd_gpu_render returns before uploading them.
    top.assign(w * h * 4, 0);
    second.assign(w * h * 4, 0);
    meta.assign(8 * h * 4, 0);
    palettes.assign(256 * h, 0);
    // Largest step that can be multiplied by scale - 1 and still fit a signed 32-bit integer,
    // capped at 134217728. Scale 4 gets the cap; scale 128 gets 2147483647 / 127 = 16909320. The
    // formula must stay equal to the one in hd_gpu_step_limit.
    const int64_t m = std::min<uint32_t>(0x7FFFFFFFu / (f.scale - 1), 0x8000000u);
    for (size_t r = 0; r < h; ++r) {
        const Frame::DrawRow& row = f.rows[r];
        // Each row owns 32 integers, or eight RGBA texels: two for the row's header, then three
        // for each of the two captures.
        int32_t* head = &meta[r * 32];
        head[0] = int32_t(row.kind);
        head[1] = int32_t(row.origin_x);
        head[2] = row.bldcnt;
        head[3] = row.bldalpha;
        head[4] = int32_t(row.evy);
        head[5] = row.smoothing ? 1 : 0;
        if (row.kind == Frame::kRowNative) {
            // A native row already holds final colours. They travel in the fourth component of the
            // top plane, red lowest: bytes 16, 32, 48 become 16 + 8192 + 3145728 = 3153936. The
            // captured-row checks do not apply to it.
            if (row.rgb.size() != w * 3) return false;
            for (size_t x = 0; x < w; ++x) {
                const uint8_t* p = &row.rgb[x * 3];
                top[(r * w + x) * 4 + 3] = int32_t(p[0] | (p[1] << 8) | (p[2] << 16));
            }
            continue;
        }
        if (row.kind != Frame::kRowCaptured || row.origin_x > w || row.evy > 16 ||
            !sample_layers_valid(row.front, f.width) || !sample_layers_valid(row.behind, f.width) ||
            row.window_mask.size() != w || row.black_mask.size() != w)
            return false;
        // Every captured row brings its own palette, so colours may change from one row to the
        // next within a frame.
        std::copy(std::begin(row.palette), std::end(row.palette), &palettes[r * 256]);
        for (size_t x = 0; x < w; ++x) {
            int32_t* t = &top[(r * w + x) * 4];
            t[0] = row.front[x].color;
            t[1] = row.front[x].key;
            // The sample's flags take bits 0 to 6, the six window bits go to 8 to 13, and the
            // black mask is bit 14. A window mask of 0x3F on a black pixel adds 0x7F00.
            t[2] = sample_flags(row.front[x]) | ((row.window_mask[x] & 0x3F) << 8) | (row.black_mask[x] ? 0x4000 : 0);
            int32_t* s = &second[(r * w + x) * 4];
            s[0] = row.behind[x].color;
            s[1] = row.behind[x].key;
            s[2] = sample_flags(row.behind[x]);
        }
        for (uint32_t n = 0; n < 2; ++n) {
            const Frame::LayerCapture& c = row.capture[n];
            // Its texels stay zero, and the leading 0 marks the capture as off, so its surface and
            // steps need no check.
            if (!c.enabled) continue;
            const Frame::IndexedSurface* surface = row.surface[n].get();
            // The top two bits of the control value select a square side of 128, 256, 512 or 1024.
            // For 0x8000 they are 2, which gives 512.
            const uint32_t size = 128u << ((c.bgcnt >> 14) & 3);
            // The pixel count must match exactly, because surface_texture later hands the raw
            // pointer to GL, which reads size times size bytes.
            if (c.surface_index != n || !surface || surface->size != size || size > limit ||
                surface->pixels.size() != size_t(size) * size)
                return false;
            // Compares in 64 bits, before the values are narrowed to int32_t below, so an
            // oversized value is rejected instead of being cut to a plausible one.
            auto within = [](int64_t v, int64_t bound) { return v >= -bound && v <= bound; };
            if (!within(c.x, 0x20000000) || !within(c.y, 0x20000000) || !within(c.pa, 0x8000) ||
                !within(c.pc, 0x8000) || !within(c.dx, m) || !within(c.dy, m) || !within(c.dpa, 0xFFFF) ||
                !within(c.dpc, 0xFFFF))
                return false;
            // Capture 0 starts at integer 8 and capture 1 at 20, so the second ends exactly at the
            // row's 32.
            int32_t* t = &meta[r * 32 + (2 + 3 * n) * 4];
            // Twelve integers fill three texels; the first is the enabled mark and the last two
            // are padding. The order is a contract with the shader that reads the metadata plane.
            const int32_t values[12] = {1,           c.bgcnt,     int32_t(c.x),   int32_t(c.y),
                                        int32_t(c.pa), int32_t(c.pc), int32_t(c.dx), int32_t(c.dy),
                                        int32_t(c.dpa), int32_t(c.dpc), 0,            0};
            std::copy(std::begin(values), std::end(values), t);
        }
    }
    return true;
}

// Finds or makes the texture for a surface and marks it as used by this render, which protects it
// from the sweep at the end. Pixels are uploaded once per object, so a changed picture has to
// arrive as a new surface. A null surface gives 0, and the caller then binds the 1x1 map.
GLuint surface_texture(HdGpuRenderer& g, const std::shared_ptr<const Frame::IndexedSurface>& snapshot) {
    if (!snapshot) return 0;
    auto it = g.surfaces.find(snapshot.get());
    if (it != g.surfaces.end()) {
        // A new surface can be allocated at the address of a freed one. The expired weak pointer
        // exposes that, and the old texture is dropped before the new upload.
        if (!it->second.snapshot.expired()) {
            it->second.serial = g.serial;
            return it->second.texture;
        }
        g.glDeleteTextures(1, &it->second.texture);
        g.surfaces.erase(it);
    }
    SurfaceTexture entry;
    entry.snapshot = snapshot;
    entry.serial = g.serial;
    g.glActiveTexture(GL_TEXTURE4);
    g.glGenTextures(1, &entry.texture);
    g.glBindTexture(GL_TEXTURE_2D, entry.texture);
    g.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    g.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    g.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    g.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    g.glTexImage2D(GL_TEXTURE_2D, 0, GLint(kR8ui), GLsizei(snapshot->size), GLsizei(snapshot->size), 0, kRedInteger,
                   GL_UNSIGNED_BYTE, snapshot->pixels.data());
    ++g.surface_uploads;
    g.surfaces[snapshot.get()] = entry;
    return entry.texture;
}

void upload_planes(HdGpuRenderer& g, const Frame::DrawFrame& f) {
    const GLsizei w = GLsizei(f.width), h = GLsizei(f.height);
    // With an unchanged frame size the storage is kept and only its contents are replaced. The
    // first frame always allocates, since valid frames are never 0 wide.
    const bool same = g.plane_width == f.width && g.plane_height == f.height;
    struct Plane {
        GLint internal;
        GLsizei width;
        GLenum format, type;
        const void* data;
    };
    const Plane planes[4] = {{GLint(kRgba32i), w, kRgbaInteger, GL_INT, g.top.data()},
                             {GLint(kRgba32i), w, kRgbaInteger, GL_INT, g.second.data()},
                             {GLint(kRgba32i), 8, kRgbaInteger, GL_INT, g.meta.data()},
                             {GLint(kR16ui), 256, kRedInteger, GL_UNSIGNED_SHORT, g.palettes.data()}};
    for (int unit = 0; unit < 4; ++unit) {
        const Plane& p = planes[unit];
        if (same) {
            g.glActiveTexture(GLenum(GL_TEXTURE0 + unit));
            g.glBindTexture(GL_TEXTURE_2D, g.textures[unit]);
            g.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, p.width, h, p.format, p.type, p.data);
        } else {
            hd_gpu_setup_texture(g, unit, p.internal, p.width, h, p.format, p.type, p.data);
        }
    }
    g.plane_width = f.width;
    g.plane_height = f.height;
}

// With a lost context the GL names went with it, so no GL object is touched; only the SDL texture
// and the memory are released.
void free_renderer(HdGpuRenderer* g, bool context_lost) {
    if (!g) return;
    g->context_lost = context_lost;
    if (!context_lost) {
        // Binding through SDL makes its OpenGL renderer select its own context, so that the check
        // below can succeed. The unbind leaves no texture attached.
        if (g->target) {
            SDL_GL_BindTexture(g->target, nullptr, nullptr);
            SDL_GL_UnbindTexture(g->target);
        }
        // In another context the same numbers could name someone else's objects, so deletion
        // happens only in the context that made them.
        if (g->context && SDL_GL_GetCurrentContext() == g->context) delete_gl_objects(*g);
    }
    if (g->target) SDL_DestroyTexture(g->target);
    if (g->frames > 0)
        std::fprintf(stderr, "hd_gpu: frames=%llu surface_uploads=%llu\n", static_cast<unsigned long long>(g->frames),
                     static_cast<unsigned long long>(g->surface_uploads));
    delete g;
}

} // namespace

// Dropping or resetting a slot takes this route and treats the context as alive. After a context
// loss, call hd_gpu_release with context_lost set instead.
void HdGpuRendererDeleter::operator()(HdGpuRenderer* renderer) const { free_renderer(renderer, false); }

// A scale below 2 has no step between scaled pixels to multiply, so it gets the plain cap and the
// division by zero is avoided. Scale 33 gives 2147483647 / 32 = 67108863.
uint32_t hd_gpu_step_limit(uint32_t scale) {
    return scale < 2 ? 0x8000000u : std::min<uint32_t>(0x7FFFFFFFu / (scale - 1), 0x8000000u);
}

// Halves both sides together, which keeps the shape apart from rounding. A 240x160 frame at scale
// 128 asks for 30720x20480; with a limit of 16384 one halving gives 15360x10240. The limit must be
// at least 1 for the loop to end, and hd_gpu_init accepts none below 1024.
void hd_gpu_target_size(uint32_t width, uint32_t height, uint32_t limit, int32_t max_width, int32_t max_height,
                        uint32_t* out_width, uint32_t* out_height) {
    // A renderer maximum of 0 or less counts as unknown, leaving the GL limit alone to decide.
    const uint32_t wide = max_width > 0 ? std::min(limit, uint32_t(max_width)) : limit;
    const uint32_t tall = max_height > 0 ? std::min(limit, uint32_t(max_height)) : limit;
    while (width > wide || height > tall) {
        width = std::max(1u, width / 2);
        height = std::max(1u, height / 2);
    }
    *out_width = width;
    *out_height = height;
}

bool hd_gpu_frame_valid(const Frame::DrawFrame& frame, uint32_t limit) { return validate_and_fill(nullptr, frame, limit); }

bool hd_gpu_init(HdGpuSlot* slot, SDL_Renderer* renderer, SDL_Texture* texture) {
    if (!slot) return false;
    // A filled slot is not initialised again; a disabled renderer keeps answering false until it
    // is released.
    if (*slot) return !(*slot)->disabled;
    SDL_RendererInfo info;
    // Raw GL calls only make sense when SDL itself draws with its desktop OpenGL backend, and the
    // result needs a texture that can be a render target.
    if (!renderer || !texture || SDL_GetRendererInfo(renderer, &info) != 0 || !info.name ||
        std::strcmp(info.name, "opengl") != 0 || !(info.flags & SDL_RENDERER_TARGETTEXTURE))
        return false;
    // Shows that SDL can expose the texture to GL, and makes the renderer's context current before
    // entry points are looked up and the context is recorded.
    if (SDL_GL_BindTexture(texture, nullptr, nullptr) != 0) return false;
    SDL_GL_UnbindTexture(texture);

    auto g = std::make_unique<HdGpuRenderer>();
    bool resolved = true;
// Stops at the first entry point that cannot be found. No GL object exists yet, so the plain
// return after the list needs no cleanup.
#define HD_GPU_RESOLVE(name, type)                                                            \
    if (resolved) {                                                                          \
        g->gl##name = reinterpret_cast<type>(SDL_GL_GetProcAddress("gl" #name));           \
        resolved = g->gl##name != nullptr;                                                   \
    }
    HD_GPU_ENTRY_POINTS(HD_GPU_RESOLVE)
#undef HD_GPU_RESOLVE
    if (!resolved) return false;
    g->renderer = renderer;
    g->context = SDL_GL_GetCurrentContext();
    HdGpuRenderer& gl = *g;
    // Frees what was made when the attempt ends early.
    auto give_up = [&] {
        // The local unique_ptr frees only the structure, so GL objects have to be deleted
        // explicitly on every early exit from here on.
        if (gl.context && SDL_GL_GetCurrentContext() == gl.context) delete_gl_objects(gl);
        return false;
    };
    const char* version = reinterpret_cast<const char*>(gl.glGetString(GL_VERSION));
    int major = 0;
    // Reads the number at the start of the version string: "4.6" gives 4 and passes. A string that
    // begins with text, as OpenGL ES reports it, yields no number and is refused.
    if (!version || std::sscanf(version, "%d", &major) != 1 || major < 3) return give_up();
    GLint units = 0, size = 0;
    gl.glGetIntegerv(kMaxTextureImageUnits, &units);
    gl.glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    // The program samples units 0 to 6, and the largest surface is 1024 on a side.
    if (units <= 6 || size <= 1023) return give_up();
    gl.limit = uint32_t(size);

    const GLuint vertex = hd_gpu_compile_shader(gl, kVertexShader, kHdGpuVertexSource);
    const GLuint fragment = vertex ? hd_gpu_compile_shader(gl, kFragmentShader, kHdGpuFragmentSource) : 0;
    if (!vertex || !fragment) {
        if (vertex) gl.glDeleteShader(vertex);
        return give_up();
    }
    gl.program = gl.glCreateProgram();
    gl.glAttachShader(gl.program, vertex);
    gl.glAttachShader(gl.program, fragment);
    // Output bindings take effect at link time, so this has to come before glLinkProgram.
    gl.glBindFragDataLocation(gl.program, 0, "result");
    gl.glLinkProgram(gl.program);
    // Attached shaders are only marked for deletion and live on until the program itself is
    // deleted.
    gl.glDeleteShader(vertex);
    gl.glDeleteShader(fragment);
    GLint linked = 0;
    gl.glGetProgramiv(gl.program, kLinkStatus, &linked);
    if (!linked) {
        char log[4096] = {};
        gl.glGetProgramInfoLog(gl.program, sizeof log - 1, nullptr, log);
        std::fprintf(stderr, "hd_gpu: link unavailable: %s\n", log);
        return give_up();
    }
    gl.glGenTextures(7, gl.textures);
    gl.glGenVertexArrays(1, &gl.vertex_array);
    const SavedGlState saved = save_gl_state(gl);
    set_working_state(gl);
    const uint8_t zero = 0;
    // Gives units 4 and 5 a complete integer texture for rows that have no surface of their own.
    hd_gpu_setup_texture(gl, 4, GLint(kR8ui), 1, 1, kRedInteger, GL_UNSIGNED_BYTE, &zero);
    hd_gpu_setup_texture(gl, 5, GLint(kR8ui), 1, 1, kRedInteger, GL_UNSIGNED_BYTE, &zero);
    // Only reserves the storage; hd_gpu_render fills it when a grading table is in use.
    hd_gpu_setup_texture(gl, 6, GL_RGB8, 256, 128, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
    hd_gpu_restore_gl_state(gl, saved);
    // GL keeps an error flag until it is read, so one check after the setup covers the calls above
    // it.
    if (const GLenum error = gl.glGetError()) {
        std::fprintf(stderr, "hd_gpu: initialization GL error=0x%x\n", unsigned(error));
        return give_up();
    }
    std::fprintf(stderr, "hd_gpu: available GL=%s renderer=%s limit=%u\n", version,
                 reinterpret_cast<const char*>(gl.glGetString(GL_RENDERER)), gl.limit);
    // The slot takes ownership only after everything has succeeded; a failed attempt leaves it
    // empty.
    slot->reset(g.release());
    return true;
}

// The returned texture still belongs to the renderer. It is redrawn by the next call and destroyed
// when the requested size changes or the slot is released, so the caller must not destroy it or
// hold on to it.
SDL_Texture* hd_gpu_render(HdGpuSlot* slot, const Frame::DrawFrame& frame, const HdGpuGrading* grading) {
    if (!slot || !*slot || (*slot)->disabled) return nullptr;
    HdGpuRenderer& g = **slot;
    if (!validate_and_fill(&g, frame, g.limit)) return nullptr;

    const uint32_t full_width = frame.width * frame.scale, full_height = frame.height * frame.scale;
    // Compares the requested size, because a halved target would never equal the full size and
    // would be created again on every frame.
    if (!g.target || g.requested_width != full_width || g.requested_height != full_height) {
        SDL_RendererInfo info{};
        SDL_GetRendererInfo(g.renderer, &info);
        uint32_t w = 0, h = 0;
        hd_gpu_target_size(full_width, full_height, g.limit, info.max_texture_width, info.max_texture_height, &w, &h);
        SDL_Texture* target = nullptr;
        // Creation can fail even within the reported limits, for instance for lack of memory, so
        // smaller sizes are tried down to 1x1 before giving up for good.
        for (;;) {
            target = SDL_CreateTexture(g.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, int(w), int(h));
            if (target || (w == 1 && h == 1)) break;
            w = std::max(1u, w / 2);
            h = std::max(1u, h / 2);
        }
        if (!target) {
            g.disabled = true;
            return nullptr;
        }
        SDL_SetTextureBlendMode(target, SDL_BLENDMODE_NONE);
        // The old target goes only after a new one exists.
        if (g.target) SDL_DestroyTexture(g.target);
        g.target = target;
        g.target_width = w;
        g.target_height = h;
        g.requested_width = full_width;
        g.requested_height = full_height;
        std::fprintf(stderr, "hd_gpu: target requested=%ux%u allocated=%ux%u scale=%u\n", full_width, full_height, w,
                     h, frame.scale);
    }

    SDL_Texture* previous = SDL_GetRenderTarget(g.renderer);
    if (SDL_SetRenderTarget(g.renderer, g.target) != 0) return nullptr;
    // SDL batches its drawing. The flush makes it submit what is queued, so none of it ends up
    // running after the raw calls below or with their state.
    if (SDL_RenderFlush(g.renderer) != 0) {
        SDL_SetRenderTarget(g.renderer, previous);
        return nullptr;
    }
    // The stored GL names are useless in any other context, so the renderer is disabled instead of
    // drawing with them.
    if (SDL_GL_GetCurrentContext() != g.context) {
        SDL_SetRenderTarget(g.renderer, previous);
        g.disabled = true;
        return nullptr;
    }
    const SavedGlState saved = save_gl_state(g);
    set_working_state(g);
    // Must advance before surface_texture runs: the sweep below deletes each texture whose serial
    // differs from this one.
    ++g.serial;
    upload_planes(g, frame);
    const bool graded = grading && !grading->bypass && grading->table;
    if (graded) {
        g.glActiveTexture(GL_TEXTURE6);
        g.glBindTexture(GL_TEXTURE_2D, g.textures[6]);
        g.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 256, 128, GL_RGB, GL_UNSIGNED_BYTE, grading->table);
    }
    g.glUseProgram(g.program);
    g.glBindVertexArray(g.vertex_array);
    // The position in this list is the unit number, so it has to match the order of the textures
    // array.
    const char* samplers[7] = {"top_plane", "second_plane", "metadata", "palette_plane", "surface0", "surface1", "grading"};
    for (int unit = 0; unit < 7; ++unit) g.glUniform1i(g.glGetUniformLocation(g.program, samplers[unit]), unit);
    // The two sizes differ when the target was halved, so the shader gets both.
    g.glUniform2i(g.glGetUniformLocation(g.program, "source_size"), GLint(full_width), GLint(full_height));
    g.glUniform2i(g.glGetUniformLocation(g.program, "output_size"), GLint(g.target_width), GLint(g.target_height));
    g.glUniform1i(g.glGetUniformLocation(g.program, "scale"), GLint(frame.scale));
    g.glUniform1i(g.glGetUniformLocation(g.program, "graded"), graded ? 1 : 0);
    // Without grading, unit 6 still has SDL's binding at this point, so the table's texture is
    // bound in either case.
    g.glActiveTexture(GL_TEXTURE6);
    g.glBindTexture(GL_TEXTURE_2D, g.textures[6]);
    g.glViewport(0, 0, GLsizei(g.target_width), GLsizei(g.target_height));
    g.glEnable(GL_SCISSOR_TEST);

    // Bands of rows sharing both maps: one scissored triangle each.
    const uint64_t th = g.target_height, fh = frame.height;
    // Only two surface maps can be bound at a time, so a new band starts wherever either pointer
    // changes. Rows that share both surfaces are drawn together.
    for (uint32_t r0 = 0; r0 < frame.height;) {
        const Frame::DrawRow& first = frame.rows[r0];
        uint32_t r1 = r0 + 1;
        while (r1 < frame.height && frame.rows[r1].surface[0] == first.surface[0] &&
               frame.rows[r1].surface[1] == first.surface[1])
            ++r1;
        // Both looked up first: an upload goes through unit 4.
        const GLuint maps[2] = {surface_texture(g, first.surface[0]), surface_texture(g, first.surface[1])};
        for (int n = 0; n < 2; ++n) {
            g.glActiveTexture(GLenum(GL_TEXTURE4 + n));
            g.glBindTexture(GL_TEXTURE_2D, maps[n] ? maps[n] : g.textures[4 + n]);
        }
        const uint64_t y0 = (r0 * th + fh - 1) / fh, y1 = (r1 * th + fh - 1) / fh;
        if (y0 < y1) {
            g.glScissor(0, GLint(y0), GLsizei(g.target_width), GLsizei(y1 - y0));
            g.glDrawArrays(GL_TRIANGLES, 0, 3);
        }
        r0 = r1;
    }
    // The error is only remembered here, so that the cleanup and the return of SDL's state happen
    // on failure too.
    const GLenum error = g.glGetError();
    if (error) std::fprintf(stderr, "hd_gpu: render GL error=0x%x; portable fallback\n", unsigned(error));
    // Drops textures this render did not use, so the cache holds no more than the surfaces of the
    // latest frame.
    for (auto it = g.surfaces.begin(); it != g.surfaces.end();) {
        if (it->second.serial == g.serial) {
            ++it;
            continue;
        }
        g.glDeleteTextures(1, &it->second.texture);
        it = g.surfaces.erase(it);
    }
    // GL state goes back first, so that SDL switches its target in the state it expects.
    hd_gpu_restore_gl_state(g, saved);
    const bool restored = SDL_SetRenderTarget(g.renderer, previous) == 0;
    if (error || !restored) {
        g.disabled = true;
        return nullptr;
    }
    ++g.frames;
    return g.target;
}

// SDL reads from the current render target, so the target is selected for the read and the
// previous one put back. The picture has the allocated size, which may be smaller than frame times
// scale, with tightly packed rows. A failed read empties rgb, while the early exits leave it
// untouched.
bool hd_gpu_read_rgb24(HdGpuSlot* slot, std::vector<uint8_t>& rgb, int32_t* width, int32_t* height) {
    if (!slot || !*slot || (*slot)->disabled || !(*slot)->target) return false;
    HdGpuRenderer& g = **slot;
    SDL_Texture* previous = SDL_GetRenderTarget(g.renderer);
    if (SDL_SetRenderTarget(g.renderer, g.target) != 0) return false;
    rgb.resize(size_t(g.target_width) * g.target_height * 3, 0);
    const bool read = SDL_RenderReadPixels(g.renderer, nullptr, SDL_PIXELFORMAT_RGB24, rgb.data(),
                                           int(g.target_width * 3)) == 0;
    const bool restored = SDL_SetRenderTarget(g.renderer, previous) == 0;
    if (!read || !restored) {
        rgb.clear();
        return false;
    }
    if (width) *width = int32_t(g.target_width);
    if (height) *height = int32_t(g.target_height);
    return true;
}

bool hd_gpu_available(const HdGpuSlot* slot) { return slot && *slot && !(*slot)->disabled; }
// The size and counter queries still answer for a disabled renderer and give 0 only for a missing
// one or before anything was made.
uint32_t hd_gpu_target_width(const HdGpuSlot* slot) { return slot && *slot ? (*slot)->target_width : 0; }
uint32_t hd_gpu_target_height(const HdGpuSlot* slot) { return slot && *slot ? (*slot)->target_height : 0; }
uint64_t hd_gpu_frames(const HdGpuSlot* slot) { return slot && *slot ? (*slot)->frames : 0; }
uint64_t hd_gpu_surface_uploads(const HdGpuSlot* slot) { return slot && *slot ? (*slot)->surface_uploads : 0; }

void hd_gpu_release(HdGpuSlot* slot, bool context_lost) {
    if (!slot || !*slot) return;
    // Detaching the pointer first keeps the slot's own deleter, which assumes a living context,
    // from running.
    free_renderer(slot->release(), context_lost);
}

void hd_gpu_destroy(HdGpuSlot* slot) { hd_gpu_release(slot, false); }

} // namespace tolvane
