@ VBlank interrupts through the BIOS: installs an IRQ handler at 0x03007FFC
@ that acknowledges IF and sets the BIOS flags at 0x03007FF8, enables the
@ VBlank interrupt, then calls VBlankIntrWait (SWI 0x05) kWaits times,
@ counting the returns in r4 and storing each count at 0x06000000 + 4 * count.
@ When done it stores kDoneMarker at 0x06000000 and spins.
@ The handler counts its calls in the word at kIrqCount.

    .equ    kWaits, 40
    .equ    kDoneMarker, 0x600DF00D
    .equ    kIrqCount, 0x03000000

    .arm
    .text
    .global main
main:
    ldr     r0, =kIrqCount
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
    mov     r5, #0x06000000
1:  swi     0x050000
    add     r4, r4, #1
    str     r4, [r5, r4, lsl #2]
    cmp     r4, #kWaits
    blo     1b
    ldr     r0, =kDoneMarker
    str     r0, [r5]
2:  b       2b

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
    ldr     r0, =kIrqCount
    ldr     r1, [r0]
    add     r1, r1, #1
    str     r1, [r0]
    bx      lr

    .ltorg

