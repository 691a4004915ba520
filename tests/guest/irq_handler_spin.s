@ A VBlank handler that never returns: it switches IME off and spins on a
@ long straight loop. main counts in r4 until the first VBlank.

    .arm
    .text
    .global main
main:
    ldr     r0, =0x03007FFC
    ldr     r1, =irq_handler
    str     r1, [r0]
    mov     r2, #0x04000000
    mov     r1, #0x08               @ DISPSTAT: VBlank interrupt on
    strh    r1, [r2, #4]
    add     r3, r2, #0x200
    mov     r1, #1
    strh    r1, [r3]                @ IE: VBlank
    strh    r1, [r3, #8]            @ IME on
    mov     r4, #0
1:  add     r4, r4, #1
    b       1b

@ Called by the BIOS's IRQ dispatcher in IRQ mode.
irq_handler:
    mov     r0, #0x04000000
    add     r0, r0, #0x200
    mov     r1, #0
    strh    r1, [r0, #8]            @ IME off
2:
    .rept   500
    add     r1, r1, #1
    .endr
    b       2b

    .ltorg
