@ Writes 64 bytes of SRAM (i * 5 + 1), then executes a permanently
@ undefined instruction, which ends the program. The signature string
@ makes the save-type scan find SRAM.
    .arm
    .text
    .global main
main:
    mov     r0, #0x0E000000
    mov     r1, #0
1:  add     r3, r1, r1, lsl #2
    add     r3, r3, #1
    strb    r3, [r0, r1]
    add     r1, r1, #1
    cmp     r1, #64
    blo     1b
    .word   0xE7F000F0              @ undefined
2:  b       2b

    .align  2
    .ascii  "SRAM_V113\0\0\0"
    .space  16                      @ the scan skips the image's last 16 bytes
