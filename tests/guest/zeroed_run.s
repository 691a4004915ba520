@ A program that loses its way: after a short start it jumps into EWRAM,
@ which nothing has written, and runs through the zeroed words there
@ (ANDEQ r0, r0, r0, never taken). The block's last word branches back to
@ its start, so the run stays in the zeroed block for ever rather than
@ walking on through the mirrors into I/O. For measurements of a guest that
@ runs through memory that holds no code.

    .arm
    .text
    .global main
main:
    ldr     r1, =0x02000000
    ldr     r2, =0xEAFEFFFF      @ b 0x02000000, placed at 0x0203FFFC
    ldr     r3, =0x0203FFFC
    str     r2, [r3]
    mov     r0, #0
    bx      r1
