@ Multi-way branches through tables.
    .text
    .arm
bounded4:
    cmp r0, #3
    bhi 1f
    ldr r1, =table4
    ldr r2, [r1, r0, lsl #2]
    bx r2
1:  bx lr
    .ltorg
table4:
    .word case0, case1, case2, case3

bounded_into_index:
    cmp r0, #3
    bhi 1f
    ldr r1, =table4
    ldr r0, [r1, r0, lsl #2]
    bx r0
1:  bx lr
    .ltorg

bounded3:
    cmp r0, #3
    bhi 1f
    ldr r1, =table3
    ldr r2, [r1, r0, lsl #2]
    bx r2
1:  bx lr
    .ltorg
table3:
    .word case0, case1, case2, 0

bound_bls:
    cmp r0, #5
    bls case0
    bx lr

bound_bcs0:
    cmp r0, #0
    bcs 1f
    ldr r1, =table_big
    ldr r2, [r1, r0, lsl #2]
    bx r2
1:  bx lr
    .ltorg

unbounded:
    ldr r1, =table_big
    ldr r2, [r1, r0, lsl #2]
    bx r2
    .ltorg

second_site:
    ldr r3, =table_big
    ldr r2, [r3, r0, lsl #2]
    bx r2
    .ltorg

bound_hi6:
    cmp r0, #5
    bhi 1f
    ldr r1, =table_big
    ldr r2, [r1, r0, lsl #2]
    bx r2
1:  bx lr
    .ltorg

load_pc:
    ldr pc, [pc, r0, lsl #2]
    nop
    .word case0, case1, case2

case0: bx lr
case1: bx lr
case2: bx lr
case3: bx lr
    .rept 4
    nop
    .endr

    .thumb
    .align 2
thumb_relative:
    cmp r0, #2
    bhi 2f
    ldr r2, thumb_table_literal
    ldrb r3, [r2, r0]
    lsl r3, r3, #1
site:
    add pc, r3
    nop
tcase0:
    mov r0, #0
    bx lr
tcase1:
    mov r0, #1
    bx lr
tcase2:
    mov r0, #2
2:  bx lr
    .align 2
thumb_table_literal:
    .word thumb_table
thumb_table:
    .byte (tcase0 - site - 4) / 2, (tcase1 - site - 4) / 2, (tcase2 - site - 4) / 2
    .align 2

thumb_relative_gap:
    cmp r0, #2
    bhi 2f
    ldr r2, gap_table_literal
    ldrb r3, [r2, r0]
    lsl r3, r3, #1
    mov r1, r1
gap_site:
    add pc, r3
    nop
gcase0:
    mov r0, #0
    bx lr
gcase1:
    mov r0, #1
2:  bx lr
    .align 2
gap_table_literal:
    .word gap_table
gap_table:
    .byte (gcase0 - gap_site - 4) / 2, (gcase1 - gap_site - 4) / 2, 0
    .align 2

@ Tables whose base is in the offset register: ldr rd, [index*4, base].
offset_base:
    cmp r0, #3
    bhi 1f
    lsl r3, r0, #2
    ldr r2, offset_base_literal
    ldr r3, [r3, r2]
offset_base_site:
    mov pc, r3
1:  bx lr
ocase0:
    mov r0, #0
    bx lr
ocase1:
    mov r0, #1
    bx lr
ocase2:
    mov r0, #2
    bx lr
ocase3:
    mov r0, #3
    bx lr
    .align 2
offset_base_literal:
    .word offset_table
offset_table:
    .word ocase0, ocase1, ocase2, ocase3
offset_base_unbounded:
    lsl r3, r0, #2
    ldr r2, offset_unbounded_literal
    ldr r3, [r3, r2]
offset_unbounded_site:
    mov pc, r3
    .align 2
offset_unbounded_literal:
    .word offset_table

    .arm
    .align 2
table_big:
    .rept 1500
    .word case0
    .endr
