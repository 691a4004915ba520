@ A program that loses its way: after a short start it jumps into EWRAM,
@ which nothing has written, and runs through the zeroed words there
@ (ANDEQ r0, r0, r0, never taken) for ever, the 256 KiB block repeating
@ over its mirrors. For measurements of a guest that runs through memory
@ that holds no code.

    .arm
    .text
    .global main
main:
    mov     r0, #0
    ldr     r1, =0x02000000
    bx      r1
