@ Pointer constants and prologues for the seed passes.
    .text
    .arm
load_push_a:
    ldr r0, =thumb_push_lr + 1
    bx lr
    .ltorg
load_push_b:
    ldr r1, =thumb_push_lr + 1
    bx lr
    .ltorg
load_push_low:
    ldr r0, =thumb_push_low + 1
    bx lr
    .ltorg

    @ Code copied to RAM before it runs: mapped to 0x03000000 by the test.
    .align 4
copied:
    mov r12, sp
    stmdb sp!, {r4, lr}
    ldmia sp!, {r4, pc}
copied_second:
    stmdb sp!, {r4, lr}
    ldmia sp!, {r4, pc}
    nop
    nop
    nop
    nop

    .thumb
    .align 2
thumb_push_lr:
    push {r4, lr}
    mov r4, r0
    add r0, #1
    mov r1, r4
    add r1, #2
    pop {r4, pc}
thumb_push_low:
    push {r4}
    mov r4, r0
    add r0, #1
    mov r1, r4
    pop {r4}
    bx lr
