@ Diff16bitUnFilter in a loop on 16 MiB headers (swi_decompress_loop.inc).
    .set    SERVICE, 0x18
    .set    HEADER, 0xFFFFFF82
    .include "swi_decompress_loop.inc"
