/* Sprites and colour effects, four scenes of 60 frames each, over and over:
   two overlapping semi-transparent sprites (top left), an opaque one (top
   right) and a semi-transparent one (bottom right), 32 x 32 each, over a
   solid BG0 that is the second target where a scene names one.
     0: EVA 0 / EVB 16, no first target: the semi-transparent sprites show BG0
     1: OBJ first target, darken by 8/16
     2: OBJ first target, alpha 8/8 over BG0
     3: OBJ first target, brighten by 8/16, alpha 12/4 over BG0 */
typedef unsigned short u16;
typedef unsigned int u32;

#define REG16(a) (*(volatile u16*)(a))
#define RGB(r, g, b) ((u16)((r) | ((g) << 5) | ((b) << 10)))

static void set_sprite(int n, u16 attr0, u16 attr1, u16 attr2) {
    volatile u16* oam = (volatile u16*)0x07000000;
    oam[n * 4] = attr0;
    oam[n * 4 + 1] = attr1;
    oam[n * 4 + 2] = attr2;
}

int main(void) {
    volatile u16* const bg_palette = (volatile u16*)0x05000000;
    volatile u16* const obj_palette = (volatile u16*)0x05000200;
    volatile u32* const vram = (volatile u32*)0x06000000;
    volatile u32* const obj_tiles = (volatile u32*)0x06010000;
    static const u16 bldcnt[4] = {0x0100, 0x00D0, 0x0150, 0x0190};
    static const u16 bldalpha[4] = {0x1000, 0x0000, 0x0808, 0x040C};
    static const u16 bldy[4] = {0, 8, 0, 8};

    bg_palette[0] = RGB(6, 6, 6);
    bg_palette[1] = RGB(4, 12, 20);
    obj_palette[1] = RGB(28, 8, 4);
    obj_palette[2] = RGB(4, 28, 8);
    for (int i = 8; i < 16; ++i) vram[i] = 0x11111111;             /* BG tile 1 */
    for (int i = 0; i < 1024; ++i) ((volatile u16*)0x06004000)[i] = 1; /* screen block 8 */
    for (int i = 8; i < 8 + 16 * 8; ++i) obj_tiles[i] = 0x11111111;    /* OBJ tiles 1-16 */
    for (int i = 8 + 16 * 8; i < 8 + 32 * 8; ++i) obj_tiles[i] = 0x22222222; /* 17-32 */
    for (int n = 0; n < 128; ++n) set_sprite(n, 0x0200, 0, 0);          /* hidden */
    set_sprite(0, 0x0400 | 40, 0x8000 | 40, 1);   /* semi, front */
    set_sprite(1, 0x0400 | 56, 0x8000 | 56, 17);  /* semi, behind it */
    set_sprite(2, 40, 0x8000 | 150, 1);           /* opaque */
    set_sprite(3, 0x0400 | 100, 0x8000 | 150, 17); /* semi */
    REG16(0x04000008) = 0x0801; /* BG0: priority 1, screen block 8 */
    REG16(0x04000000) = 0x1140; /* mode 0, BG0, OBJ, 1D mapping */

    for (u32 frame = 0;; ++frame) {
        while (REG16(0x04000006) != 160) {}
        const u32 scene = (frame / 60) % 4;
        REG16(0x04000050) = bldcnt[scene];
        REG16(0x04000052) = bldalpha[scene];
        REG16(0x04000054) = bldy[scene];
        while (REG16(0x04000006) == 160) {}
    }
}
