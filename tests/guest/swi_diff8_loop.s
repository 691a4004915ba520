@ Diff8bitUnFilterWram in a loop on 16 MiB headers (swi_decompress_loop.inc).
    .set    SERVICE, 0x16
    .set    HEADER, 0xFFFFFF81
    .include "swi_decompress_loop.inc"
