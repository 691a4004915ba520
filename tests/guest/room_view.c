/* A room for the extended view's margin hooks: BG1 shows tile 1 (red)
   everywhere in video RAM, while the room map in work RAM holds tile 2
   (green) around the visible part, so margins drawn from the room map are
   green and the hardware map's wrap-around would be red. The game
   variables the hooks read say: BG1 holds the primary room map, camera at
   room x 200, room 1024 x 256. Then the program idles. */
typedef unsigned short u16;
typedef unsigned int u32;

#define REG16(a) (*(volatile u16*)(a))
#define MEM16(a) (*(volatile u16*)(a))
#define MEM32(a) (*(volatile u32*)(a))

int main(void) {
    volatile u16* const palette = (volatile u16*)0x05000000;
    palette[0] = 0;
    palette[1] = 0x001F; /* red */
    palette[2] = 0x03E0; /* green */
    volatile u32* const tiles = (volatile u32*)0x06000000;
    for (u32 i = 0; i < 8; ++i) {
        tiles[8 + i] = 0x11111111;  /* tile 1 */
        tiles[16 + i] = 0x22222222; /* tile 2 */
    }
    volatile u16* const screen = (volatile u16*)(0x06000000 + 8 * 0x800);
    for (u32 i = 0; i < 32 * 32; ++i) screen[i] = 1;
    /* Room map: rows of 128 entries; columns 25..54 are the visible part. */
    for (u32 row = 0; row < 32; ++row)
        for (u32 col = 0; col < 128; ++col)
            MEM16(0x02019EE0 + 2 * (col + row * 128)) = (col >= 25 && col < 55) ? 1 : 2;
    MEM32(0x02025EB0) = 0x03000F64; /* primary layer pointer: BG1's block */
    MEM16(0x03000BF6) = 0;          /* room origin */
    MEM16(0x03000BF8) = 0;
    MEM16(0x03000BFA) = 200;        /* scroll */
    MEM16(0x03000BFC) = 0;
    MEM16(0x03000C0E) = 1024;       /* room size */
    MEM16(0x03000C10) = 256;
    REG16(0x0400000A) = 8 << 8;     /* BG1CNT: screen block 8, 4-bit tiles */
    REG16(0x04000000) = 0x0200;     /* mode 0, BG1 */
    for (;;) {}
}
