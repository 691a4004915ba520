@ Interrupts back to back: timer 0 overflows every 32 cycles (reload
@ 0xFFE0) and the handler only acknowledges IF, so the next interrupt is
@ already pending when each handler returns. Main spins in System mode.
    .arm
    .text
    .global main
main:
    ldr     r0, =0x03007FFC
    ldr     r1, =handler
    str     r1, [r0]
    mov     r0, #0x04000000
    ldr     r1, =0x00C0FFE0         @ TM0: reload 0xFFE0, on, IRQ
    str     r1, [r0, #0x100]
    add     r2, r0, #0x200
    mov     r1, #8                  @ IE: timer 0
    strh    r1, [r2]
    mov     r1, #1
    str     r1, [r2, #8]            @ IME
    msr     cpsr_c, #0x1F
1:  b       1b

handler:
    ldr     r2, =0x03000000         @ count the entries
    ldr     r3, [r2]
    add     r3, r3, #1
    str     r3, [r2]
    mov     r0, #0x04000000
    add     r0, r0, #0x200
    mov     r1, #8
    strh    r1, [r0, #2]            @ acknowledge timer 0
    bx      lr
    .ltorg
