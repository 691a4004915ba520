@ Rewrites WAITCNT from cartridge code while the prefetch buffer works: each
@ round of a Thumb loop stores the next of four WAITCNT values (buffer on and
@ off, ROM wait states changing), then multiplies and loads from and stores
@ to EWRAM, whose free cycles the buffer fills. The store to WAITCNT itself
@ is fetched under one setting and finishes under the next. Rounds are
@ counted in r7, a running sum is kept in r6 and at 0x02000000; never ends.
    .thumb
    .syntax unified
    .text
    .global main
    .thumb_func
main:
    ldr     r3, =0x04000204         @ WAITCNT
    ldr     r4, =settings
    ldr     r5, =0x02000000
    movs    r6, #0
    movs    r7, #0
1:  movs    r0, #3
    ands    r0, r7
    lsls    r0, r0, #1
    ldrh    r1, [r4, r0]
    strh    r1, [r3]
    movs    r0, r7
    muls    r0, r6
    adds    r6, r6, r0
    ldr     r2, [r5]
    adds    r2, r2, r6
    str     r2, [r5]
    muls    r2, r7
    adds    r6, r6, r2
    adds    r7, #1
    b       1b

    .align  2
settings:
    .hword  0x4317                  @ buffer on, ROM 3/1
    .hword  0x0000                  @ buffer off, ROM 4/2
    .hword  0x4004                  @ buffer on, ROM 3/2
    .hword  0x0014                  @ buffer off, ROM 3/1
    .ltorg
