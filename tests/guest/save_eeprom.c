/* Battery-save guest: writes two 8-byte blocks of an 8 KiB EEPROM through
   DMA 3 bit streams of 81 units (14-bit addresses), then spins. */
typedef unsigned short u16;
typedef unsigned int u32;

__attribute__((aligned(4))) const char save_signature[32] = "EEPROM_V124";

#define REG32(a) (*(volatile u32*)(a))
static volatile u16* const eeprom = (volatile u16*)0x0D000000;

static u16 stream[81];

static void write_block(u32 block, const unsigned char* data) {
    u32 n = 0;
    stream[n++] = 1;
    stream[n++] = 0;
    for (int bit = 13; bit >= 0; --bit) stream[n++] = (block >> bit) & 1;
    for (int byte = 0; byte < 8; ++byte)
        for (int bit = 7; bit >= 0; --bit) stream[n++] = (data[byte] >> bit) & 1;
    stream[n++] = 0;
    REG32(0x040000D4) = (u32)stream;      /* DMA3 source */
    REG32(0x040000D8) = 0x0D000000;       /* DMA3 destination */
    REG32(0x040000DC) = 0x80000000u | n;  /* enable, 16-bit units, immediate */
    for (int spin = 0; spin < 100000 && (eeprom[0] & 1) == 0; ++spin) {}
}

int main(void) {
    volatile const char* keep = save_signature;
    (void)keep[0];
    const unsigned char first[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const unsigned char last[8] = {0xF0, 0xE1, 0xD2, 0xC3, 0xB4, 0xA5, 0x96, 0x87};
    write_block(0, first);
    write_block(1023, last);
    for (;;) {}
}
