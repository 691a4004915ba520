@ Thumb routines for the analyses gated by the scan window.
    .text
    .thumb
    .align 2
and_fork:
    and r0, r1
    ldr r2, pointer_table_literal
    ldr r3, [r2, r0]
    str r3, [r4]
    bx lr
    .align 2
pointer_table_literal:
    .word pointer_table
pointer_table:
    .word callee0 + 1, callee1 + 1, callee2 + 1, callee3 + 1

veneer_call:
    ldr r3, veneer_literal
    bl veneer
    bx lr
    .align 2
neighbour_literal:
    .word callee3 + 1
veneer_literal:
    .word callee0 + 1
veneer:
    bx r3

leaf_add:
    add r0, #1
    bx lr
leaf_push:
    push {r4}
    pop {r4}
    bx lr
leaf_r4:
    mov r4, #1
    bx lr
leaf_call:
    bl leaf_add
    bx lr
leaf_backward:
    add r0, #1
    b leaf_backward
leaf_long:
    .rept 40
    add r0, #1
    .endr
    bx lr

stores_iwram:
    ldr r1, iwram_literal
    str r0, [r1, #4]
    bx lr
stores_mov_base:
    mov r1, #0x80
    str r0, [r1]
    bx lr
stores_misaligned:
    ldr r1, iwram_literal
    mov r2, #1
    str r0, [r1, r2]
    bx lr
stores_outside:
    ldr r1, edge_literal
    str r0, [r1, #4]
    bx lr
    .align 2
iwram_literal:
    .word 0x03001000
edge_literal:
    .word 0x03FFFFFC

summary_push_pop:
    push {r4, lr}
    mov r0, #1
    mov r1, #2
    mov r2, #3
    mov r3, #4
    mov r4, #5
    pop {r4, pc}
summary_sp_imbalance:
    sub sp, #8
    bx lr
summary_tail_call:
    bx r3
summary_self_call:
    push {lr}
    bl summary_self_call
    pop {pc}
summary_calls_leaf:
    push {r4, lr}
    bl summary_push_pop
    pop {r4, pc}

copy_loop:
    ldr r1, copy_source_literal
    add r1, #4
    ldr r2, copy_destination_literal
    mov r3, #0
1:  ldr r0, [r1, r3]
    str r0, [r2, r3]
    add r3, #4
    cmp r3, #12
    bne 1b
    bx lr
    .align 2
copy_source_literal:
    .word copy_source - 4 @ not a pointer table itself
copy_destination_literal:
    .word 0x03002000
copy_source:
    .word callee0 + 1, callee1 + 1, callee2 + 1

    @ Four Thumb functions: PUSH {lr}, then valid code.
    .macro callee name
\name:
    push {lr}
    mov r0, #0
    mov r1, #1
    mov r2, #2
    mov r3, #3
    pop {pc}
    .endm
    .align 2
    callee callee0
    callee callee1
    callee callee2
    callee callee3
    .rept 8
    nop
    .endr
