@ The loop of unmapped_spin.s with its loads and stores aimed at EWRAM
@ instead: the same instructions, widths and offsets, so the two measure
@ what an access that hits nothing costs beside one that hits work RAM.

    .arm
    .text
    .global main
main:
    ldr     r4, =0x02000000
    ldr     r5, =0x02000100
    mov     r0, #1
    mov     r1, #3
    mov     r7, #0
1:  add     r0, r0, r1, lsl #1
    ldr     r2, [r4]
    eor     r1, r1, r0, ror #3
    str     r0, [r4, #4]
    ldrh    r3, [r5, #2]
    add     r7, r7, #1
    strb    r1, [r5]
    and     r2, r2, r3
    b       1b
