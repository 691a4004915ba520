@ Timer 0 counts at 1/1,024 of the clock with no interrupt while the CPU
@ waits for VBlank after VBlank through the BIOS: nothing ever reads the
@ counter, so it is counted lazily all along.

    .arm
    .text
    .global main
main:
    ldr     r0, =0x03007FFC
    ldr     r1, =irq_handler
    str     r1, [r0]
    mov     r2, #0x04000000
    ldr     r1, =0x00830000         @ TM0: reload 0, on, prescaler 1,024
    str     r1, [r2, #0x100]
    mov     r1, #0x08               @ DISPSTAT: VBlank interrupt on
    strh    r1, [r2, #4]
    add     r3, r2, #0x200
    mov     r1, #1
    strh    r1, [r3]                @ IE: VBlank
    strh    r1, [r3, #8]            @ IME on
1:  swi     0x050000
    b       1b

@ Called by the BIOS's IRQ dispatcher in IRQ mode; may use r0-r3.
irq_handler:
    mov     r0, #0x04000000
    add     r0, r0, #0x200
    ldrh    r1, [r0]                @ IE
    ldrh    r2, [r0, #2]            @ IF
    and     r1, r1, r2
    strh    r1, [r0, #2]            @ acknowledge
    ldr     r0, =0x03007FF8
    ldrh    r2, [r0]
    orr     r2, r2, r1
    strh    r2, [r0]
    bx      lr

    .ltorg
