@ Spins in the CPU mode held in the word after the "MODE" tag (tests patch
@ it; 0x1F as built). With bit 8 of that word set it first enables the
@ VBlank interrupt with a handler that never returns.

    .arm
    .text
    .global main
main:
    ldr     r4, =mode_setting
    ldr     r4, [r4]
    tst     r4, #0x100
    beq     1f
    ldr     r0, =0x03007FFC
    ldr     r1, =stuck_handler
    str     r1, [r0]
    mov     r2, #0x04000000
    mov     r1, #0x08               @ DISPSTAT: VBlank interrupt on
    strh    r1, [r2, #4]
    add     r3, r2, #0x200
    mov     r1, #1
    strh    r1, [r3]                @ IE: VBlank
    strh    r1, [r3, #8]            @ IME on
1:  and     r0, r4, #0xFF
    msr     cpsr_c, r0
2:  b       2b

stuck_handler:
    b       stuck_handler

    .ltorg
    .align  2
    .ascii  "MODE"
mode_setting:
    .word   0x1F
