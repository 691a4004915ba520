@ A game loop for the per-frame services: it polls VCOUNT (never halts) and
@ at each VBlank counts the frame at kFrame, stores the keypad at kKeys, and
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
    ldr     r6, =kFrame
    mov     r4, #0
    str     r4, [r6]
    mov     r5, #0x04000000
frame:
1:  ldrh    r0, [r5, #6]            @ VCOUNT: wait for line 160, the VBlank
    cmp     r0, #160
    bne     1b
    add     r4, r4, #1
    str     r4, [r6]
    ldr     r2, =0x04000130
    ldrh    r1, [r2]                @ KEYINPUT
    ldr     r0, =kKeys
    strh    r1, [r0]
    cmp     r4, #kSaveFrame
    bne     3f
    mov     r0, #0x0E000000
    mov     r1, #0
2:  add     r3, r1, r1, lsl #2
    add     r3, r3, #1
    strb    r3, [r0, r1]
    add     r1, r1, #1
    cmp     r1, #kSaveBytes
    blo     2b
3:  ldrh    r0, [r5, #6]            @ leave line 160
    cmp     r0, #160
    beq     3b
    b       frame

    .ltorg
    .align  2
save_signature:
    .ascii  "SRAM_V113\0\0\0"
    .space  16                      @ the scan skips the image's last 16 bytes
