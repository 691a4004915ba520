@ Two routines that pass control to each other by BX for ever, counting the
@ passes in the word at 0x03000000. Healed into natives, each pass is a
@ dispatch nested in the native before it, so the host stack grows with
@ every pass unless dispatch gives way at its budget.

    .arm
    .text
    .global main
main:
    mov     r4, #0
    mov     r5, #0x03000000
    ldr     r1, =ping
    bx      r1

ping:
    add     r4, r4, #1
    str     r4, [r5]
    ldr     r1, =pong
    bx      r1

pong:
    add     r4, r4, #1
    str     r4, [r5]
    ldr     r1, =ping
    bx      r1

    .ltorg
