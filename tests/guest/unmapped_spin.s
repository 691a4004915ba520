@ A CPU-bound loop whose loads and stores go to unmapped addresses (the
@ 0x01000000 hole and the space above the cartridge), between ordinary ALU
@ work: every round makes four unmapped accesses. For measurements of a
@ guest that touches memory nothing answers.

    .arm
    .text
    .global main
main:
    ldr     r4, =0x01000000
    ldr     r5, =0x10000000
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
