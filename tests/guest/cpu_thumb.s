@ Thumb exercise for the reference interpreter: a bitwise CRC-32 reached
@ through a BL pair more than 4 KiB away (carry out of LSR drives the
@ polynomial step), signed halfword loads, a borrow chain and stack-relative
@ stores. Ends with SWI 0x42; results are left in r8-r11 and stored at
@ 0x03000400.
    .thumb
    .syntax divided
    .text
    .global main
    .thumb_func
main:
    push    {r4-r7, lr}
    sub     sp, #16
    ldr     r0, =message
    mov     r1, #43
    bl      far_crc32
    str     r0, [sp, #4]
    ldr     r1, [sp, #4]
    mov     r8, r1

    ldr     r0, =halves
    mov     r1, #0
    mov     r2, #0
1:  ldrsh   r3, [r0, r2]
    add     r1, r1, r3
    add     r2, #2
    cmp     r2, #16
    bne     1b
    mov     r9, r1

    mov     r4, #0                  @ 0x1'00000000 - 0x0'00000001
    mov     r5, #1
    mov     r6, #1
    mov     r7, #0
    sub     r4, r4, r6
    sbc     r5, r7
    mov     r10, r4
    mov     r11, r5

    ldr     r0, =0x03000400
    mov     r1, r8
    mov     r2, r9
    mov     r3, r10
    mov     r4, r11
    stmia   r0!, {r1-r4}
    add     sp, #16
    swi     #0x42

    .balign 4
    .ltorg
message:
    .ascii  "The quick brown fox jumps over the lazy dog"
    .balign 2
halves:
    .hword  1, -2, 300, -32768, 32767, 5, -6, 7

    .balign 4
    .space  0x2000

    .thumb_func
far_crc32:                          @ r0 data, r1 length -> r0 CRC-32
    push    {r4-r6, lr}
    mov     r2, #0
    mvn     r2, r2
    ldr     r3, =0xEDB88320
bytes:
    cmp     r1, #0
    beq     done
    ldrb    r4, [r0]
    add     r0, #1
    eor     r2, r4
    mov     r5, #8
bits:
    lsr     r2, r2, #1
    bcc     1f
    eor     r2, r3
1:  sub     r5, #1
    bne     bits
    sub     r1, #1
    b       bytes
done:
    mvn     r0, r2
    pop     {r4-r6}
    pop     {r3}
    bx      r3

    .balign 4
    .ltorg
