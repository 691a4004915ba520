/* Video memory and picture registers changed one at a time, in phases of
   four frames, over a mode 1 picture: BG0 (text, mosaic on, four tiles
   alternating by column and row), BG2 (affine, 128 x 128, striped, in front)
   and one 16 x 16 sprite. Each phase changes one thing, in its first frame
   or in each of its frames, in the middle of a frame or in VBlank:
      1 a BG0 tile halfword at line 80          9 a tile written at line 50
      2 a BG palette entry at line 40             and put back at line 100
      3 the sprite's x in OAM at line 100       10 phase 2's entry put back
      4 BG0HOFS at line 60, 0 again in VBlank   11 a VRAM byte at line 70
      5 DMA3 into a BG0 tile, in VBlank         12 HBlank DMA into palette
      6 CpuSet fill of a tile, in VBlank           entry 0 every line
      7 CpuFastSet into an OBJ tile, in VBlank  13 BG2X at line 70 (a reload
      8 LZ77 into VRAM, in VBlank                  of the reference point)
                                                14 brighten from line 30
                                                15 MOSAIC from line 90
   From phase 16 on nothing changes. */
typedef unsigned char u8;
typedef unsigned short u16;
typedef unsigned int u32;

#define REG16(a) (*(volatile u16*)(a))
#define REG32(a) (*(volatile u32*)(a))
#define VCOUNT REG16(0x04000006)
#define RGB(r, g, b) ((u16)((r) | ((g) << 5) | ((b) << 10)))

static volatile u16* const bg_palette = (volatile u16*)0x05000000;
static volatile u16* const obj_palette = (volatile u16*)0x05000200;
static volatile u16* const oam = (volatile u16*)0x07000000;

static const u32 pattern[8] = {0x12341234, 0x43214321, 0x11223344, 0x44332211,
                               0x13131313, 0x24242424, 0x31313131, 0x42424242};
static const u32 fill_word = 0x33113311;
static const u16 gradient[160] = {
#define G4(n) RGB(n, 0, 31 - (n)), RGB(n, 8, 31 - (n)), RGB(n, 16, 31 - (n)), RGB(n, 24, 31 - (n))
    G4(0),  G4(1),  G4(2),  G4(3),  G4(4),  G4(5),  G4(6),  G4(7),  G4(8),  G4(9),
    G4(10), G4(11), G4(12), G4(13), G4(14), G4(15), G4(16), G4(17), G4(18), G4(19),
    G4(20), G4(21), G4(22), G4(23), G4(24), G4(25), G4(26), G4(27), G4(28), G4(29),
    G4(30), G4(31), G4(30), G4(29), G4(28), G4(27), G4(26), G4(25), G4(24), G4(23),
};
/* LZ77 of 32 bytes: the header, then four flag bytes of literals. */
static const u8 packed[40] __attribute__((aligned(4))) = {
    0x10, 32, 0, 0,
    0x00, 0x21, 0x43, 0x21, 0x43, 0x34, 0x12, 0x34, 0x12,
    0x00, 0x44, 0x44, 0x11, 0x11, 0x44, 0x44, 0x11, 0x11,
    0x00, 0x21, 0x43, 0x21, 0x43, 0x34, 0x12, 0x34, 0x12,
    0x00, 0x44, 0x44, 0x11, 0x11, 0x44, 0x44, 0x11, 0x11,
};

static void wait_line(u32 line) {
    while (VCOUNT != line) {}
}

static void swi_cpu_set(const void* from, void* to, u32 control) {
    register u32 r0 __asm__("r0") = (u32)from;
    register u32 r1 __asm__("r1") = (u32)to;
    register u32 r2 __asm__("r2") = control;
    __asm__ volatile("swi 0x0B0000" : "+r"(r0), "+r"(r1), "+r"(r2) : : "r3", "memory");
}

static void swi_cpu_fast_set(const void* from, void* to, u32 control) {
    register u32 r0 __asm__("r0") = (u32)from;
    register u32 r1 __asm__("r1") = (u32)to;
    register u32 r2 __asm__("r2") = control;
    __asm__ volatile("swi 0x0C0000" : "+r"(r0), "+r"(r1), "+r"(r2) : : "r3", "memory");
}

static void swi_lz77_vram(const void* from, void* to) {
    register u32 r0 __asm__("r0") = (u32)from;
    register u32 r1 __asm__("r1") = (u32)to;
    __asm__ volatile("swi 0x120000" : "+r"(r0), "+r"(r1) : : "r2", "r3", "memory");
}

static void setup(void) {
    volatile u32* const bg0_tiles = (volatile u32*)0x06000000;
    volatile u16* const bg0_map = (volatile u16*)0x0600C000;
    volatile u32* const bg2_tiles = (volatile u32*)0x06004000;
    volatile u16* const bg2_map = (volatile u16*)0x0600D000;
    volatile u32* const obj_tiles = (volatile u32*)0x06010000;
    bg_palette[0] = RGB(2, 2, 6);
    bg_palette[1] = RGB(31, 8, 8);
    bg_palette[2] = RGB(8, 31, 8);
    bg_palette[3] = RGB(8, 8, 31);
    bg_palette[4] = RGB(31, 31, 8);
    bg_palette[5] = RGB(20, 4, 28);
    obj_palette[1] = RGB(31, 31, 31);
    for (u32 tile = 1; tile <= 4; ++tile)
        for (u32 row = 0; row < 8; ++row) bg0_tiles[tile * 8 + row] = 0x11111111u * tile ^ (row << 4);
    for (u32 y = 0; y < 32; ++y)
        for (u32 x = 0; x < 32; ++x) bg0_map[y * 32 + x] = (u16)(1 + ((x + y) & 3));
    for (u32 i = 16; i < 32; ++i) bg2_tiles[i] = 0x05050505; /* 8bpp tile 1 */
    for (u32 i = 0; i < 128; ++i) bg2_map[i] = (u16)((i & 1) ? 0x0001 : 0x0100); /* alternate tiles 0, 1 */
    for (u32 i = 8; i < 8 + 4 * 8; ++i) obj_tiles[i] = 0x11011011;
    for (u32 n = 0; n < 128; ++n) oam[n * 4] = 0x0200; /* hidden */
    oam[0] = 40;                 /* y 40, square */
    oam[1] = 0x4000 | 150;       /* 16 x 16, x 150 */
    oam[2] = 1;
    REG16(0x04000008) = 0x1841;  /* BG0: priority 1, screen block 24, mosaic */
    REG16(0x0400000C) = 0x1A04;  /* BG2: priority 0, char block 1, screen block 26 */
    REG16(0x04000020) = 0x0100;  /* BG2PA */
    REG16(0x04000026) = 0x0100;  /* BG2PD */
    REG16(0x04000000) = 0x1541;  /* mode 1, BG0, BG2, OBJ, 1D */
}

/* The changes made in the middle of a frame of phase `phase`. */
static void during(u32 phase, int first) {
    switch (phase) {
    case 1: if (first) { wait_line(80); REG16(0x06000020) = 0x2222; } break;
    case 2: if (first) { wait_line(40); bg_palette[1] = RGB(4, 20, 31); } break;
    case 3: if (first) { wait_line(100); oam[1] = 0x4000 | 160; } break;
    case 4: wait_line(60); REG16(0x04000010) = 4; break;
    case 9:
        if (first) {
            wait_line(50);
            REG16(0x06000044) = 0x4444;
            wait_line(100);
            REG16(0x06000044) = 0x3311;
        }
        break;
    case 11: if (first) { wait_line(70); *(volatile u8*)0x06000061 = 0x22; } break;
    case 13: wait_line(70); REG32(0x04000028) = 8 << 8; break;
    case 14: wait_line(30); REG16(0x04000050) = 0x0081; REG16(0x04000054) = 8; break;
    case 15: wait_line(90); REG16(0x0400004C) = 0x0033; break;
    default: break;
    }
}

/* The changes made in VBlank, before the frames of phase `phase`. */
static void between(u32 phase, int first) {
    switch (phase) {
    case 4: REG16(0x04000010) = 0; break;
    case 5:
        if (first) {
            REG32(0x040000D4) = (u32)pattern;
            REG32(0x040000D8) = 0x06000080;
            REG32(0x040000DC) = 0x84000000u | 8; /* enable, 32-bit, immediate */
        }
        break;
    case 6: if (first) swi_cpu_set(&fill_word, (void*)0x06000040, 8 | (1u << 24) | (1u << 26)); break;
    case 7: if (first) swi_cpu_fast_set(pattern, (void*)0x06010020, 8); break;
    case 8: if (first) swi_lz77_vram(packed, (void*)0x06000060); break;
    case 10: if (first) bg_palette[1] = RGB(31, 8, 8); break;
    case 12:
        if (first) {
            REG32(0x040000BC) = (u32)&gradient[1];
            REG32(0x040000C0) = 0x05000000;
            /* enable, HBlank, repeat, 16-bit, destination fixed, count 1 */
            REG32(0x040000C4) = (0xA240u << 16) | 1;
        }
        break;
    case 13:
        if (first) {
            REG16(0x040000C6) = 0;
            bg_palette[0] = RGB(2, 2, 6);
        }
        REG32(0x04000028) = 0;
        break;
    case 14: REG16(0x04000050) = 0; REG16(0x04000054) = 0; break;
    case 15: REG16(0x0400004C) = 0; break;
    default: break;
    }
}

int main(void) {
    setup();
    for (u32 frame = 0;; ++frame) {
        const u32 phase = frame / 4;
        const int first = (frame % 4) == 0;
        wait_line(160);
        between(phase, first);
        wait_line(0);
        during(phase, first);
    }
}
