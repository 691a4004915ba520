@ Block loads from each kind of memory in one loop: EWRAM, the last words
@ of IWRAM running on into its mirror, the counters of two running timers
@ (I/O, which must see the clock as it stands), the cartridge, and a Thumb
@ push and pop on the IWRAM stack. r9 sums what the loads read.

    .arm
    .text
    .global main
main:
    ldr     r1, =0x11111111
    ldr     r2, =0x22222222
    ldr     r0, =0x02000000
    stmia   r0, {r1, r2}
    ldr     r0, =0x03007FF8
    stmia   r0, {r1, r2}
    ldr     r0, =0x04000100         @ timers 0 and 1 running, prescalers 1 and 64
    ldr     r1, =0x00800000
    ldr     r2, =0x00810000
    stmia   r0, {r1, r2}
    mov     r9, #0
    ldr     r12, =words
1:  ldr     r8, =0x02000000
    ldmia   r8, {r1, r2}
    add     r9, r9, r1
    add     r9, r9, r2
    ldr     r8, =0x03007FF8
    ldmia   r8, {r1-r4}
    add     r9, r9, r3
    eor     r9, r9, r4
    ldr     r8, =0x04000100
    ldmia   r8, {r1, r2}
    add     r9, r9, r1
    eor     r9, r9, r2, ror #7
    ldmia   r12, {r1-r3}
    add     r9, r9, r1
    add     r9, r9, r3
    add     r0, pc, #1              @ the Thumb code two words on
    bx      r0
    .thumb
    push    {r1-r3}
    pop     {r4-r6}
    add     r5, r5, r4
    nop
    bx      pc                      @ word aligned: to the ARM word after the next
    nop
    .arm
    add     r9, r9, r5
    b       1b

    .ltorg
words:
    .word   0x01020304, 0x05060708, 0x090A0B0C
