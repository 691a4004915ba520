/* Battery-save guest: programs bytes into both banks of a 128 KiB Flash
   chip with the chip's command sequences, then spins. */
typedef unsigned char u8;
typedef unsigned int u32;

__attribute__((aligned(4))) const char save_signature[32] = "FLASH1M_V103";

static volatile u8* const flash = (volatile u8*)0x0E000000;

static void command(u8 c) {
    flash[0x5555] = 0xAA;
    flash[0x2AAA] = 0x55;
    flash[0x5555] = c;
}

static void program(u32 offset, u8 value) {
    command(0xA0);
    flash[offset] = value;
    for (int spin = 0; spin < 64 && flash[offset] != value; ++spin) {}
}

static void select_bank(u8 bank) {
    command(0xB0);
    flash[0] = bank;
}

int main(void) {
    volatile const char* keep = save_signature;
    (void)keep[0];
    select_bank(0);
    for (u32 i = 0; i < 64; ++i) program(i, (u8)(0x40 + i));
    select_bank(1);
    for (u32 i = 0; i < 64; ++i) program(0x1000 + i, (u8)(0x80 + i));
    for (;;) {}
}
