@ A CPU-bound program that never waits for the display: an endless mix of
@ ALU work, multiplies and EWRAM stores and loads, in ARM state and, every
@ 64 rounds, a Thumb leg. For frame-rate measurements of the whole machine.

    .arm
    .text
    .global main
main:
    ldr     r5, =0x02000000
    mov     r0, #1
    mov     r1, #3
    mov     r2, #0
    mov     r7, #0
1:  add     r0, r0, r1, lsl #1
    eor     r1, r1, r0, ror #3
    str     r0, [r5, r2]
    ldr     r3, [r5, r2]
    add     r2, r2, #4
    and     r2, r2, #0xFF0
    mul     r6, r1, r3
    add     r7, r7, #1
    tst     r7, #63
    bne     1b
    adr     r8, thumb_leg + 1
    mov     lr, pc
    bx      r8
    b       1b

    .thumb
    .thumb_func
thumb_leg:
    mov     r3, #16
2:  add     r0, r0, r1
    lsl     r4, r0, #2
    eor     r1, r4
    sub     r3, #1
    bne     2b
    bx      lr
