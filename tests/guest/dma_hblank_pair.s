@ Two HBlank channels with repeat start at the same line: DMA3 moves 65,536
@ words from ROM to EWRAM (longer than a frame), DMA0 1,024 halfwords from
@ EWRAM to IWRAM (a few lines). DMA0's requests come back while DMA3's
@ transfer still holds the bus.
    .arm
    .text
    .global main
main:
    ldr     r7, =0x040000B0
    ldr     r0, =0x02000000
    ldr     r1, =0x03000000
    ldr     r2, =0xA2600400      @ enable, HBlank, 16-bit, repeat, dest reload; 1,024 units
    str     r0, [r7]
    str     r1, [r7, #4]
    str     r2, [r7, #8]
    ldr     r7, =0x040000D4
    ldr     r0, =0x08000000
    ldr     r1, =0x02000000
    ldr     r2, =0xA6600000      @ enable, HBlank, 32-bit, repeat, dest reload
    str     r0, [r7]
    str     r1, [r7, #4]
    str     r2, [r7, #8]
1:  add     r4, r4, #1
    b       1b
    .ltorg
