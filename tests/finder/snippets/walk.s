@ Function bodies for the body walk.
    .text
    .arm
push_call:
    push {r4, lr}
    mov r4, r0
    bl leaf
    pop {r4, pc}
leaf:
    bx lr

cond_return:
    cmp r0, #0
    bxne lr
    mov r0, #1
    bx lr

arm_swi:
    swi 0x10000
    bx lr

ldr_bx:
    ldr r0, =0x08000001
    bx r0
    .ltorg

undefined_entry:
    .word 0xE7F000F0

branch_out:
    cmp r0, #1
    beq data_words
    bx lr
data_words:
    .word 0, 0

ram_patch:
    ldr r1, =0x03000000
    ldr r2, =0xE1A00000
    ldr r3, =0xE5801004
    ldr r0, [r1, r4, lsl #2]
    cmp r0, r2
    streq r3, [r1, r4, lsl #2]
    bx lr
    .ltorg
irq_install:
    ldr r0, =0x03007FFC
    ldr r1, =irq_handler
    str r1, [r0]
    bx lr
    .ltorg
irq_install_iwram:
    ldr r0, =0x03007FFC
    ldr r1, =0x03000100
    str r1, [r0]
    bx lr
    .ltorg
irq_handler:
    mov r0, #1
    bx lr
    nop
    nop
    nop
    nop

ram_copy:
    .word 0, 0, 0, 0

    .thumb
    .align 2
thumb_call:
    push {lr}
    bl thumb_leaf
    pop {pc}
thumb_leaf:
    bx lr
thumb_bx_pc:
    bx pc
    nop
@ Calls through a register stub: the known value is a callee, an unknown one
@ adds nothing.
thumb_call_via:
    push {lr}
    ldr r3, =push_call
    bl call_via_r3
    pop {pc}
thumb_call_via_unknown:
    push {lr}
    ldr r3, [r0]
    bl call_via_r3
    pop {pc}
call_via_r3:
    bx r3
    nop
    .ltorg

    .arm
    .align 2
straight:
    .rept 5000
    add r0, r0, #1
    .endr
    bx lr
