@ Reads of the BIOS from outside it, which return the opcode the BIOS last
@ prefetched: a VBlank handler at 0x03007FFC reads BIOS word 0 into
@ kLog + 4 * n at its n-th call, and the main loop, which waits with
@ VBlankIntrWait kWaits times, reads it after each return into
@ kLog + 0x100 + 4 * n. Then it spins.

    .equ    kWaits, 6
    .equ    kLog, 0x02000000
    .equ    kCount, 0x03000000

    .arm
    .text
    .global main
main:
    ldr     r0, =kCount
    mov     r1, #0
    str     r1, [r0]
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
    ldr     r5, =kLog + 0x100
    mov     r6, #0
1:  swi     0x050000
    ldr     r0, [r6]                @ BIOS word 0, read from the cartridge
    str     r0, [r5, r4, lsl #2]
    add     r4, r4, #1
    cmp     r4, #kWaits
    blo     1b
2:  b       2b

@ Called by the BIOS's IRQ dispatcher in IRQ mode; may use r0-r3 and r12.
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
    mov     r2, #0
    ldr     r3, [r2]                @ BIOS word 0, read from the handler
    ldr     r0, =kCount
    ldr     r1, [r0]
    ldr     r12, =kLog
    str     r3, [r12, r1, lsl #2]
    add     r1, r1, #1
    str     r1, [r0]
    bx      lr

    .ltorg
