@ A game loop for the per-frame services: each VBlank (VBlankIntrWait,
@ SWI 0x05) it counts the frame at kFrame, stores the keypad at kKeys, and
@ at frame kSaveFrame writes kSaveBytes bytes of SRAM (i * 5 + 1); then it
@ keeps running. The signature string makes the save-type scan find SRAM.

    .equ    kFrame, 0x03000100
    .equ    kKeys, 0x02000000
    .equ    kSaveFrame, 30
    .equ    kSaveBytes, 64

    .arm
    .text
    .global main
main:
    ldr     r0, =0x03007FFC
    ldr     r1, =irq_handler
    str     r1, [r0]
    mov     r2, #0x04000000
    mov     r1, #0x08               @ DISPSTAT: VBlank interrupt on
    strh    r1, [r2, #4]
    add     r3, r2, #0x200
    mov     r1, #1
    strh    r1, [r3]                @ IE: VBlank
    strh    r1, [r3, #8]            @ IME on
    ldr     r6, =kFrame
    mov     r4, #0
    str     r4, [r6]
frame:
    swi     0x050000
    add     r4, r4, #1
    str     r4, [r6]
    ldr     r2, =0x04000130
    ldrh    r1, [r2]                @ KEYINPUT
    ldr     r0, =kKeys
    strh    r1, [r0]
    cmp     r4, #kSaveFrame
    bne     frame
    mov     r0, #0x0E000000
    mov     r1, #0
1:  add     r3, r1, r1, lsl #2
    add     r3, r3, #1
    strb    r3, [r0, r1]
    add     r1, r1, #1
    cmp     r1, #kSaveBytes
    blo     1b
    b       frame

irq_handler:
    mov     r0, #0x04000000
    add     r0, r0, #0x200
    ldrh    r1, [r0]                @ IE
    ldrh    r2, [r0, #2]            @ IF
    and     r1, r1, r2
    strh    r1, [r0, #2]            @ acknowledge
    ldr     r0, =0x03007FF8
    ldrh    r2, [r0]
    orr     r2, r2, r1
    strh    r2, [r0]
    bx      lr

    .ltorg
    .align  2
save_signature:
    .ascii  "SRAM_V113\0\0\0"
    .space  16                      @ the scan skips the image's last 16 bytes
