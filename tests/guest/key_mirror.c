/* The keypad made visible: once a frame (at VBlank, found by polling
   VCOUNT) KEYINPUT is copied to EWRAM at 0x0203FF00, and a row of ten
   boxes in bitmap mode 3 shows the keys in bit order (A, B, Select, Start,
   Right, Left, Up, Down, R, L): white while pressed, dark grey otherwise. */
typedef unsigned short u16;

#define REG16(a) (*(volatile u16*)(a))
#define RGB(r, g, b) ((u16)((r) | ((g) << 5) | ((b) << 10)))

#define DISPCNT 0x04000000
#define VCOUNT 0x04000006
#define KEYINPUT 0x04000130

enum { kBoxSize = 16, kBoxPitch = 23, kBoxLeft = 5, kBoxTop = 72 };

static volatile u16* const mirror = (volatile u16*)0x0203FF00;
static volatile u16* const screen = (volatile u16*)0x06000000;

static void fill_box(int index, u16 colour) {
    const int left = kBoxLeft + index * kBoxPitch;
    for (int y = kBoxTop; y < kBoxTop + kBoxSize; ++y)
        for (int x = left; x < left + kBoxSize; ++x) screen[y * 240 + x] = colour;
}

int main(void) {
    REG16(DISPCNT) = 0x0403; /* mode 3, BG2 on */
    for (int i = 0; i < 240 * 160; ++i) screen[i] = 0;
    for (;;) {
        while (REG16(VCOUNT) >= 160) {}
        while (REG16(VCOUNT) < 160) {}
        const u16 keys = REG16(KEYINPUT) & 0x3FF;
        *mirror = keys;
        for (int i = 0; i < 10; ++i) fill_box(i, (keys >> i) & 1 ? RGB(6, 6, 6) : RGB(31, 31, 31));
    }
}
