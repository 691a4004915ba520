@ Code run from RAM at three places: ram_routine and ram_thumb are linked to
@ IWRAM (crt0 copies them there) and main copies the same bytes to two EWRAM
@ addresses. Each copy runs; then the immediate of one copy's first ADD is
@ patched and that copy runs again. Every result (value, the routine's own
@ address as it reads its pc, and the Thumb sum) is stored from kResults on,
@ and the whole round repeats with a growing input.
@ ram_routine with r4 = 1 overwrites its own next instruction with r5 first
@ (used by tests that call it directly; main never does).

    .equ    kResults, 0x02030000
    .equ    kCopyA, 0x02010000
    .equ    kCopyB, 0x02018400

    .arm
    .text
    .global main
main:
    ldr     r0, =__iwram_lma
    ldr     r1, =kCopyA
    bl      copy_routines
    ldr     r0, =__iwram_lma
    ldr     r1, =kCopyB
    bl      copy_routines
    mov     r9, #1                  @ round input
round:
    ldr     r7, =kResults
    mov     r4, #0
    ldr     r6, =ram_routine
    bl      run_copy
    ldr     r6, =kCopyA
    bl      run_copy
    ldr     r6, =kCopyB
    bl      run_copy
    @ A new immediate in copy A's first instruction (ADD r0, r0, #imm).
    ldr     r6, =kCopyA
    ldr     r0, [r6]
    bic     r0, r0, #0xFF
    and     r1, r9, #0x3F
    orr     r0, r0, r1
    str     r0, [r6]
    bl      run_copy
    add     r9, r9, #1
    b       round

@ Calls the ARM routine at r6 and the Thumb routine after it; stores r0, r1
@ and the Thumb result at r7 onwards.
run_copy:
    push    {lr}
    mov     r0, r9
    mov     lr, pc
    bx      r6
    str     r0, [r7], #4
    str     r1, [r7], #4
    ldr     r3, =ram_thumb          @ bit 0 set: Thumb
    ldr     r2, =ram_routine
    sub     r3, r3, r2
    add     r3, r3, r6
    mov     r0, r9
    mov     lr, pc
    bx      r3
    str     r0, [r7], #4
    pop     {lr}
    bx      lr

@ Copies the routines' bytes from r0 to r1.
copy_routines:
    ldr     r2, =ram_end
    ldr     r3, =ram_routine
    sub     r2, r2, r3
1:  ldr     r3, [r0], #4
    str     r3, [r1], #4
    subs    r2, r2, #4
    bne     1b
    bx      lr
    .ltorg

    .section .iwram, "ax"
    .arm
    .global ram_routine
ram_routine:
    add     r0, r0, #3              @ its immediate may be patched
    cmp     r4, #1
    streq   r5, [pc, #-4]           @ overwrites the next instruction
    add     r2, r0, r0, lsl #2
    sub     r1, pc, #16             @ the routine's own address
    eor     r0, r2, r1
    ldr     r3, ram_literal
    add     r0, r0, r3
    mov     r12, #0
2:  add     r12, r12, #1
    cmp     r12, #3
    blo     2b
    bx      lr
ram_literal:
    .word   0x11111111

    .thumb
    .thumb_func
    .global ram_thumb
ram_thumb:
    mov     r1, #0
3:  add     r1, r1, r0
    sub     r0, #1
    bne     3b
    lsl     r2, r1, #3
    add     r1, r1, r2
    lsr     r2, r1, #5
    eor     r1, r2
    mov     r2, #7
    and     r2, r1
    add     r1, r1, r2
    lsl     r2, r1, #2
    sub     r1, r2, r1
    mov     r2, #0x55
    eor     r1, r2
    lsr     r2, r1, #1
    add     r1, r1, r2
    lsl     r2, r1, #4
    eor     r1, r2
    mov     r2, #31
    and     r2, r1
    lsl     r1, r1, #1
    add     r1, r1, r2
    lsr     r2, r1, #3
    sub     r1, r1, r2
    mov     r2, #0x33
    eor     r1, r2
    add     r1, #9
    lsl     r2, r1, #2
    add     r1, r1, r2
    lsr     r2, r1, #7
    eor     r1, r2
    add     r1, #1
    mov     r0, r1
    bx      lr
    .align  2
ram_end:
