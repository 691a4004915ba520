@ Waits in IRQ mode with no interrupt taken, as code that switches modes
@ itself does: it counts r5 down from kSpins in a cartridge loop, then jumps
@ above the cartridge, where nothing answers and every fetch returns the
@ opcode the jump's literal load prefetched (add r4, r4, #1), and runs on
@ there, counting in r4.

    .equ    kSpins, 12000

    .arm
    .text
    .global main
main:
    msr     cpsr_c, #0xD2           @ IRQ mode, IRQ and FIQ masked
    ldr     r5, =kSpins
    mov     r4, #0
1:  subs    r5, r5, #1
    bne     1b
    ldr     pc, =0x10000000         @ prefetches the word two ahead
    b       .
    add     r4, r4, #1

    .ltorg
