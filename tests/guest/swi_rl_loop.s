@ RLUnCompWram in a loop on 16 MiB headers (swi_decompress_loop.inc).
    .set    SERVICE, 0x14
    .set    HEADER, 0xFFFFFF30
    .include "swi_decompress_loop.inc"
