/* Key mirror with a battery save: once a frame (after the VBlank begins) the
   program copies KEYINPUT into EWRAM beside a frame count and a running
   history, draws one bar per key from the mirrored value in mode 3, and now
   and then writes the frame count and keys into SRAM (every 32nd frame, and
   whenever the keys changed). The signature lets the save-type scan find
   SRAM. */
typedef unsigned char u8;
typedef unsigned short u16;
typedef unsigned int u32;

#define REG16(a) (*(volatile u16*)(a))
#define RGB(r, g, b) ((u16)((r) | ((g) << 5) | ((b) << 10)))

__attribute__((aligned(4))) const char save_signature[32] = "SRAM_V113";

struct Mirror {
    u32 frame;
    u16 keys;
    u16 previous;
    u32 changes;
    u16 history[256];
};

int main(void) {
    volatile const char* keep = save_signature;
    (void)keep[0];
    volatile struct Mirror* const mirror = (volatile struct Mirror*)0x02010000;
    volatile u16* const screen = (volatile u16*)0x06000000;
    volatile u8* const sram = (volatile u8*)0x0E000000;
    REG16(0x04000000) = 0x0403; /* mode 3, BG2 on */
    mirror->previous = 0x3FF;
    for (u32 frame = 0;; ++frame) {
        while (REG16(0x04000006) >= 160) {}
        while (REG16(0x04000006) < 160) {}
        const u16 keys = REG16(0x04000130) & 0x3FF;
        mirror->frame = frame;
        mirror->keys = keys;
        mirror->history[frame & 255] = keys;
        const u16 shown = mirror->keys;
        for (u32 k = 0; k < 10; ++k) {
            const u16 colour = (shown >> k) & 1 ? RGB(4, 4, 8) : RGB(31, 24 - 2 * k, 3 * k);
            for (u32 y = 40; y < 120; ++y)
                for (u32 x = k * 24; x < k * 24 + 20; ++x) screen[y * 240 + x] = colour;
        }
        if (keys != mirror->previous || (frame & 31) == 0) {
            const u32 slot = (mirror->changes++ & 1023) * 8;
            sram[slot] = (u8)frame;
            sram[slot + 1] = (u8)(frame >> 8);
            sram[slot + 2] = (u8)keys;
            sram[slot + 3] = (u8)(keys >> 8);
        }
        mirror->previous = keys;
    }
}
