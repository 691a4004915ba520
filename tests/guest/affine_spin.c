/* A rotating mode-2 picture: BG2 is a 256 x 256 wrapping map of 8-bit
   tiles (concentric rings of colour) turned a little further every frame
   about the screen centre, with the zoom pulsing; the program waits for
   each VBlank by polling VCOUNT. */
typedef unsigned short u16;
typedef short s16;
typedef unsigned int u32;
typedef int s32;

#define REG16(a) (*(volatile u16*)(a))
#define REG32(a) (*(volatile u32*)(a))

static const s16 sine[64] = {
    0,    25,   50,   74,   98,   121,  142,  162,  181,  198,  213,  226,  237,  245,  251,  255,
    256,  255,  251,  245,  237,  226,  213,  198,  181,  162,  142,  121,  98,   74,   50,   25,
    0,    -25,  -50,  -74,  -98,  -121, -142, -162, -181, -198, -213, -226, -237, -245, -251, -255,
    -256, -255, -251, -245, -237, -226, -213, -198, -181, -162, -142, -121, -98,  -74,  -50,  -25};

static void wait_vblank(void) {
    while (REG16(0x04000006) >= 160) {}
    while (REG16(0x04000006) < 160) {}
}

int main(void) {
    volatile u16* const palette = (volatile u16*)0x05000000;
    volatile u16* const tiles = (volatile u16*)0x06000000;     /* character block 0 */
    volatile u16* const map = (volatile u16*)(0x06000000 + 16 * 0x800);
    for (u32 i = 1; i < 256; ++i) palette[i] = (u16)(((i * 3) & 31) | (((i * 7) & 31) << 5) | (((31 - i / 8) & 31) << 10));
    /* Tile t: a diagonal gradient of indexes t*8 .. with a dark border. */
    for (u32 t = 0; t < 32; ++t)
        for (u32 y = 0; y < 8; ++y)
            for (u32 x = 0; x < 8; x += 2) {
                u32 a = (x == 0 || y == 0) ? 1 : (t * 8 + x + y) % 254 + 2;
                u32 b = (y == 0) ? 1 : (t * 8 + x + 1 + y) % 254 + 2;
                tiles[(t * 64 + y * 8 + x) / 2] = (u16)(a | (b << 8));
            }
    /* Map cell (c, r) of the 32 x 32 map: rings around the centre. */
    for (u32 r = 0; r < 32; r += 1)
        for (u32 c = 0; c < 32; c += 2) {
            s32 dr = (s32)r - 16, dc0 = (s32)c - 16, dc1 = (s32)c - 15;
            u32 t0 = (u32)((dr * dr + dc0 * dc0) / 8) & 31, t1 = (u32)((dr * dr + dc1 * dc1) / 8) & 31;
            map[(r * 32 + c) / 2] = (u16)(t0 | (t1 << 8));
        }
    REG16(0x0400000C) = (u16)((16 << 8) | (1 << 13) | (1 << 14)); /* BG2CNT: map 16, wrap, 256 x 256 */
    REG16(0x04000000) = 0x0402;                                   /* mode 2, BG2 */
    for (u32 frame = 0;; ++frame) {
        wait_vblank();
        const u32 angle = frame & 63;
        const s32 zoom = 256 + sine[(frame * 2) & 63] / 4;       /* 192 .. 320 */
        const s32 c = sine[(angle + 16) & 63] * zoom / 256, s = sine[angle] * zoom / 256;
        /* Texture point at the screen centre stays at the map centre (128, 128). */
        const s32 x = (128 << 8) - 120 * c + 80 * s, y = (128 << 8) - 120 * s - 80 * c;
        REG16(0x04000020) = (u16)c;
        REG16(0x04000022) = (u16)-s;
        REG16(0x04000024) = (u16)s;
        REG16(0x04000026) = (u16)c;
        REG32(0x04000028) = (u32)x & 0x0FFFFFFF;
        REG32(0x0400002C) = (u32)y & 0x0FFFFFFF;
    }
}
