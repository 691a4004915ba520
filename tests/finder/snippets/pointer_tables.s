@ Tables of handler records: Thumb and ARM code pointers with zeros and
@ work-RAM pointers between them, as object tables hold them.
    .text
    .thumb
    .align 2
loader:
    ldr r0, records_literal
    ldr r1, [r0]
    bx lr
    .align 2
records_literal:
    .word records

    .macro thumb_body n
    push {r4, lr}
    mov r0, #\n
    add r0, #1
    pop {r4}
    pop {r1}
    bx r1
    .endm

    .align 2
thumb_a:
    thumb_body 1
thumb_b:
    ldr r3, thumb_literal
    ldrh r2, [r3]
    thumb_body 2
    .align 2
thumb_literal:
    .word 0x03000100
thumb_c:
    thumb_body 3
thumb_d:
    thumb_body 4
thumb_e:
    thumb_body 5
thumb_f:
    thumb_body 6
thumb_g:
    thumb_body 7

    .arm
    .align 2
arm_a:
    stmdb sp!, {r4, lr}
    mov r0, #1
    add r0, r0, #1
    sub r0, r0, #1
    orr r0, r0, #4
    ldmia sp!, {r4, pc}
arm_b:
    mov r12, sp
    stmdb sp!, {r4, lr}
    mov r0, #2
    add r0, r0, #1
    sub r0, r0, #1
    ldmia sp!, {r4, pc}
arm_leaf:
    mov r0, #3
    add r0, r0, #1
    sub r0, r0, #1
    orr r0, r0, #4
    and r0, r0, #7
    bx lr

    .align 2
junk:
    .rept 8
    .hword 0xE8FF
    .endr

    .align 2
@ Starts at a zero; three gap words in a row are passed over, the fourth
@ ends the table, so thumb_f and thumb_g after it are not entries.
records:
    .word 0
    .word thumb_a + 1, thumb_b + 1, arm_a, thumb_c + 1
    .word 0x03001000, 0x02000010, 0
    .word thumb_d + 1, arm_b, arm_leaf, thumb_e + 1
    .word 0x03001101, 0, 0, 0
    .word thumb_f + 1, thumb_g + 1
@ Records of a name and a handler: the names, halfword-aligned, odd or
@ word-aligned, are passed over.
named:
    .word name_a, thumb_a + 1, name_b, thumb_b + 1, name_c, thumb_c + 1, 0x12345678
@ A RAM pointer at the head: a literal, not a record.
ram_headed:
    .word 0x03002000, thumb_a + 1, thumb_b + 1, thumb_c + 1
@ Odd pointers at words that are no Thumb code.
junk_pointers:
    .word junk + 1, junk + 5, 0, junk + 9, junk + 13
    .word 0x12345678
    .align 2
    .byte 1, 1
name_a:
    .asciz "ab"
name_b:
    .asciz "cde"
    .align 2
name_c:
    .asciz "fg"
