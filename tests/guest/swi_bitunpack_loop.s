@ BitUnPack of 65,535 bytes from 1-bit to 8-bit units in a loop (swi_decompress_loop.inc).
    .set    SERVICE, 0x10
    .set    HEADER, 0
    .include "swi_decompress_loop.inc"
