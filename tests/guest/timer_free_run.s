@ Timer 0 counts at 1/1,024 of the clock with no interrupt while the CPU
@ spins: nothing ever reads the counter, so it is counted lazily all along.

    .arm
    .text
    .global main
main:
    mov     r2, #0x04000000
    ldr     r1, =0x00830000         @ TM0: reload 0, on, prescaler 1,024
    str     r1, [r2, #0x100]
1:  b       1b

    .ltorg
