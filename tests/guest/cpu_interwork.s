@ CPU exercise for the reference interpreter: block loads, an interworking
@ call into a Thumb insertion sort with a nested BL, long multiplies, a
@ 64-bit carry chain, and an exception return into Thumb code through
@ LDMFD sp!,{...,pc}^ from IRQ mode. Ends with SWI 0x42; results are left in
@ r8-r12 and stored at 0x03000100.
    .arm
    .syntax unified
    .text
    .global main
main:
    @ 1. Sum of sixteen words, four at a time.
    ldr     r0, =table
    mov     r1, #4
    mov     r8, #0
1:  ldmia   r0!, {r2-r5}
    add     r8, r8, r2
    add     r8, r8, r3
    add     r8, r8, r4
    add     r8, r8, r5
    subs    r1, r1, #1
    bne     1b

    @ 2. Thumb sort of sixteen bytes into EWRAM, returning a weighted sum.
    ldr     r0, =bytes
    ldr     r1, =0x02000000
    mov     r2, #16
    ldr     r3, =sort_bytes
    mov     lr, pc
    bx      r3
    mov     r9, r0

    @ 3. Long multiplies.
    ldr     r2, =0x89ABCDEF
    ldr     r3, =0x12345678
    umull   r4, r5, r2, r3
    smlal   r4, r5, r2, r3
    eor     r10, r4, r5, ror #13

    @ 4. 64-bit addition by carry chain, then a misaligned load and a swap.
    ldr     r0, =0xFFFFFFF0
    mov     r1, #1
    adds    r2, r0, #0x20
    adc     r3, r1, #0
    ldr     r6, =0x03000200
    str     r2, [r6]
    str     r3, [r6, #4]
    ldr     r7, [r6, #1]            @ rotated
    swp     r4, r7, [r6]
    add     r11, r7, r4
    add     r11, r11, r3, lsl #16

    @ 5. Exception return into Thumb state with the IRQ stack popped.
    mrs     r0, cpsr
    orr     r0, r0, #0x20
    msr     cpsr_c, #0xD2           @ IRQ mode
    msr     spsr_fsxc, r0
    ldr     r1, =thumb_tail
    mov     r0, #0x77
    push    {r0, r1}
    mov     r0, #0
    ldmfd   sp!, {r0, pc}^

    .thumb
    .syntax divided
    .thumb_func
sort_bytes:                         @ r0 source, r1 destination, r2 count
    push    {r4-r7, lr}
    mov     r3, #0
copy:
    ldrb    r4, [r0, r3]
    strb    r4, [r1, r3]
    add     r3, #1
    cmp     r3, r2
    blt     copy
    mov     r3, #1
outer:
    cmp     r3, r2
    bge     sorted
    ldrb    r4, [r1, r3]
    mov     r5, r3
inner:
    cmp     r5, #0
    beq     place
    sub     r6, r5, #1
    ldrb    r7, [r1, r6]
    cmp     r7, r4
    bls     place
    strb    r7, [r1, r5]
    mov     r5, r6
    b       inner
place:
    strb    r4, [r1, r5]
    add     r3, #1
    b       outer
sorted:
    mov     r0, #0
    mov     r3, #0
weigh:
    ldrb    r4, [r1, r3]
    add     r3, #1
    mul     r4, r3
    add     r0, r4
    cmp     r3, r2
    blt     weigh
    bl      mix
    pop     {r4-r7}
    pop     {r3}
    bx      r3

    .thumb_func
mix:                                @ r0 = mixed r0
    mov     r1, #5
    ror     r0, r1
    lsr     r2, r0, #3
    eor     r0, r2
    ldr     r2, =0x03000300
    strh    r0, [r2]
    mov     r1, #1
    ldrsh   r3, [r2, r1]            @ odd address: sign-extended byte
    neg     r3, r3
    add     r0, r3
    bx      lr

    .thumb_func
thumb_tail:
    mov     r12, r0                 @ 0x77 from the IRQ stack
    ldr     r0, =0x03000100
    mov     r1, r8
    mov     r2, r9
    mov     r3, r10
    mov     r4, r11
    stmia   r0!, {r1-r4}
    swi     #0x42

    .balign 4
    .ltorg
table:
    .word   1, 2, 3, 0x80000000, 5, 6, 7, 8
    .word   0x11111111, 0x22222222, 0x33333333, 0x44444444
    .word   0xFFFFFFFF, 0xFFFFFFFE, 100, 200
bytes:
    .byte   9, 200, 3, 3, 0, 255, 17, 128, 64, 1, 2, 77, 91, 33, 250, 8
