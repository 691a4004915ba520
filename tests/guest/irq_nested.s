@ Nested interrupts: timer 0 overflows every 0x4000 cycles, timer 1 every
@ 0x1000. The handler acknowledges IF; for timer 0 it saves SPSR and LR on
@ the IRQ stack, switches to System mode with interrupts on, sets IME
@ again and waits until timer 1 has interrupted it, then returns the
@ nested way. Counts: timer 0 entries at kOuter, timer 1 entries at kInner,
@ timer 1 entries taken inside a timer 0 handler at kNested, and the
@ deepest nesting seen at kDepthMax. The main loop counts at kMain.

    .equ    kOuter, 0x03000000
    .equ    kInner, 0x03000004
    .equ    kNested, 0x03000008
    .equ    kDepth, 0x0300000C
    .equ    kDepthMax, 0x03000010
    .equ    kMain, 0x03000014

    .arm
    .text
    .global main
main:
    ldr     r0, =kOuter
    mov     r1, #0
    mov     r2, #0
1:  str     r1, [r0, r2]
    add     r2, r2, #4
    cmp     r2, #0x18
    blo     1b
    ldr     r0, =0x03007FFC
    ldr     r1, =irq_handler
    str     r1, [r0]
    mov     r0, #0x04000000
    ldr     r1, =0x00C0C000         @ TM0: reload 0xC000, on, IRQ
    str     r1, [r0, #0x100]
    ldr     r1, =0x00C0F000         @ TM1: reload 0xF000, on, IRQ
    str     r1, [r0, #0x104]
    add     r2, r0, #0x200
    mov     r1, #0x18               @ IE: timers 0 and 1
    strh    r1, [r2]
    mov     r1, #1
    str     r1, [r2, #8]            @ IME
    ldr     r4, =kMain
2:  ldr     r1, [r4]
    add     r1, r1, #1
    str     r1, [r4]
    b       2b

@ Called by the BIOS dispatcher in IRQ mode with LR the return into it.
irq_handler:
    mov     r0, #0x04000000
    add     r0, r0, #0x200
    ldrh    r1, [r0, #2]            @ IF
    ldrh    r2, [r0]                @ IE
    and     r1, r1, r2
    tst     r1, #0x10
    beq     outer
    mov     r2, #0x10
    strh    r2, [r0, #2]            @ acknowledge timer 1
    ldr     r2, =kInner
    ldr     r3, [r2]
    add     r3, r3, #1
    str     r3, [r2]
    ldr     r2, =kDepth
    ldr     r3, [r2]
    cmp     r3, #0
    ldrne   r2, =kNested
    ldrne   r3, [r2]
    addne   r3, r3, #1
    strne   r3, [r2]
    bx      lr
outer:
    tst     r1, #0x08
    bxeq    lr
    mov     r2, #0x08
    strh    r2, [r0, #2]            @ acknowledge timer 0
    ldr     r2, =kOuter
    ldr     r3, [r2]
    add     r3, r3, #1
    str     r3, [r2]
    mrs     r3, spsr
    stmfd   sp!, {r3, lr}
    ldr     r2, =kDepth
    ldr     r3, [r2]
    add     r3, r3, #1
    str     r3, [r2]
    ldr     r12, =kDepthMax
    ldr     r1, [r12]
    cmp     r3, r1
    strhi   r3, [r12]
    ldr     r2, =kNested
    ldr     r1, [r2]                @ nested count before enabling
    msr     cpsr_c, #0x1F           @ System mode, IRQs on
    mov     r3, #1
    str     r3, [r0, #8]            @ IME again
3:  ldr     r3, [r2]
    cmp     r3, r1
    beq     3b                      @ wait for a timer 1 interrupt in here
    msr     cpsr_c, #0x92           @ back to IRQ mode, IRQs off
    ldr     r2, =kDepth
    ldr     r3, [r2]
    sub     r3, r3, #1
    str     r3, [r2]
    ldmfd   sp!, {r3, lr}
    msr     spsr_fsxc, r3
    bx      lr

    .ltorg
