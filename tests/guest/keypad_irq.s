@ The keypad interrupt (IE bit 12) with both kinds of KEYCNT condition. An
@ IRQ handler at 0x03007FFC counts VBlanks and notes the count at which the
@ keypad interrupt came; the program waits in halt or stop for each phase:
@   1: A or B (any of them), waiting in halt;
@   2: Start and Select (all of them), waiting in stop;
@   3: A (any), set while A may already be held: the KEYCNT write requests it;
@   4: all ten keys, which nothing presses: the program stays here.
@ Results in EWRAM: +0 the phase being waited in, +4 the VBlank count, and
@ +8, +12, +16 the counts at which phases 1 to 3 ended; +24 is set by the
@ handler at each keypad interrupt, +28 holds the count it came at.

    .equ    kResults, 0x02000000
    .equ    kKeypad, 0x1000

    .arm
    .text
    .global main
main:
    ldr     r4, =kResults
    mov     r0, #0
    str     r0, [r4]
    str     r0, [r4, #4]
    str     r0, [r4, #8]
    str     r0, [r4, #12]
    str     r0, [r4, #16]
    str     r0, [r4, #20]
    str     r0, [r4, #24]
    ldr     r0, =0x03007FFC
    ldr     r1, =irq_handler
    str     r1, [r0]
    mov     r5, #0x04000000
    mov     r1, #0x08               @ DISPSTAT: VBlank interrupt on
    strh    r1, [r5, #4]
    add     r6, r5, #0x200
    ldr     r1, =(kKeypad | 1)
    strh    r1, [r6]                @ IE: keypad and VBlank
    mov     r1, #1
    strh    r1, [r6, #8]            @ IME on

    ldr     r1, =0x4003             @ phase 1: A or B
    mov     r2, #0x00               @ halt
    bl      wait_phase
    ldr     r1, =0xC00C             @ phase 2: Start and Select
    mov     r2, #0x80               @ stop
    bl      wait_phase
    ldr     r1, =0x4001             @ phase 3: A
    mov     r2, #0x00
    bl      wait_phase
    ldr     r1, =0xC3FF             @ phase 4: every key
    mov     r2, #0x00
    bl      wait_phase
1:  b       1b

@ r1 = KEYCNT, r2 = HALTCNT value; returns once the keypad interrupt came
@ and notes the VBlank count it came at.
wait_phase:
    ldr     r0, [r4]
    add     r0, r0, #1
    str     r0, [r4]                @ the phase
    mov     r0, #0
    str     r0, [r4, #24]
    add     r3, r5, #0x100
    strh    r1, [r3, #0x32]         @ KEYCNT
1:  ldr     r0, [r4, #24]
    cmp     r0, #0
    bne     2f
    strb    r2, [r5, #0x301]        @ HALTCNT: wait for an interrupt
    b       1b
2:  ldr     r0, [r4]
    add     r0, r4, r0, lsl #2
    ldr     r1, [r4, #28]           @ the count the interrupt came at
    str     r1, [r0, #4]
    bx      lr

@ Called by the BIOS's IRQ dispatcher in IRQ mode; may use r0-r3.
irq_handler:
    mov     r0, #0x04000000
    add     r0, r0, #0x200
    ldrh    r1, [r0]                @ IE
    ldrh    r2, [r0, #2]            @ IF
    and     r1, r1, r2
    strh    r1, [r0, #2]            @ acknowledge
    ldr     r0, =kResults
    tst     r1, #1
    ldrne   r2, [r0, #4]
    addne   r2, r2, #1
    strne   r2, [r0, #4]            @ VBlank count
    tst     r1, #kKeypad
    ldrne   r2, [r0, #4]
    strne   r2, [r0, #28]
    movne   r2, #1
    strne   r2, [r0, #24]
    bx      lr

    .ltorg
