/* Battery-save guest: writes a byte pattern into 32 KiB of SRAM, then spins.
   The signature string lets the save-type scan find SRAM. */
typedef unsigned char u8;
typedef unsigned int u32;

__attribute__((aligned(4))) const char save_signature[32] = "SRAM_V113";

int main(void) {
    volatile const char* keep = save_signature;
    (void)keep[0];
    volatile u8* sram = (volatile u8*)0x0E000000;
    for (u32 i = 0; i < 256; ++i) sram[i] = (u8)(i * 7 + 3);
    sram[0x7FFF] = 0x5A;
    for (;;) {}
}
