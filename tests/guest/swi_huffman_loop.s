@ HuffUnComp of 8-bit data in a loop on 16 MiB headers (swi_decompress_loop.inc).
    .set    SERVICE, 0x13
    .set    HEADER, 0xFFFFFF28
    .include "swi_decompress_loop.inc"
