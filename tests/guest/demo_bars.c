/* The newcomer's demo: colour bars over a black-to-blue gradient in bitmap
   mode 3, drawn once; then the program idles. */
typedef unsigned short u16;

#define REG16(a) (*(volatile u16*)(a))
#define RGB(r, g, b) ((u16)((r) | ((g) << 5) | ((b) << 10)))

int main(void) {
    static const u16 bars[8] = {RGB(31, 31, 31), RGB(31, 31, 0), RGB(0, 31, 31), RGB(0, 31, 0),
                                RGB(31, 0, 31), RGB(31, 0, 0), RGB(0, 0, 31), RGB(0, 0, 0)};
    volatile u16* const screen = (volatile u16*)0x06000000;
    REG16(0x04000000) = 0x0403; /* mode 3, BG2 on */
    for (int y = 0; y < 160; ++y)
        for (int x = 0; x < 240; ++x)
            screen[y * 240 + x] = y < 100 ? bars[x / 30] : RGB(0, 0, (x * 31) / 239);
    for (;;) {}
}
