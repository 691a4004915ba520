@ Thumb encodings and what the decoder must make of them (see decode_arm.s).
    .thumb
    .syntax divided
    .text
    .balign 4
start:
    lsl     r0, r1, #3              @ text: movs r0,r1,lsl #3
    lsr     r2, r3, #32             @ text: movs r2,r3,lsr #0
    asr     r4, r5, #1              @ text: movs r4,r5,asr #1
    add     r0, r1, r2              @ text: adds r0,r1,r2
    sub     r3, r4, #7              @ text: subs r3,r4,#0x7
    mov     r0, #5                  @ text: movs r0,#0x5
    cmp     r1, #255                @ text: cmps r1,#0xff
    add     r2, #1                  @ text: adds r2,r2,#0x1
    sub     r3, #200                @ text: subs r3,r3,#0xc8
    and     r0, r1                  @ text: ands r0,r0,r1
    eor     r2, r3                  @ text: eors r2,r2,r3
    lsl     r4, r5                  @ text: movs r4,r4,lsl r5
    lsr     r6, r7                  @ text: movs r6,r6,lsr r7
    asr     r0, r1                  @ text: movs r0,r0,asr r1
    adc     r2, r3                  @ text: adcs r2,r2,r3
    sbc     r4, r5                  @ text: sbcs r4,r4,r5
    ror     r6, r7                  @ text: movs r6,r6,ror r7
    tst     r0, r1                  @ text: tsts r0,r1
    neg     r2, r3                  @ text: rsbs r2,r3,#0x0
    cmp     r4, r5                  @ text: cmps r4,r5
    cmn     r6, r7                  @ text: cmns r6,r7
    orr     r0, r1                  @ text: orrs r0,r0,r1
    mul     r2, r3                  @ text: muls r2,r2,r3
    bic     r4, r5                  @ text: bics r4,r4,r5
    mvn     r6, r7                  @ text: mvns r6,r7
    add     r8, r9                  @ text: add r8,r8,r9
    cmp     r10, r1                 @ text: cmps r10,r1
    mov     r12, sp                 @ text: mov r12,r13
    mov     pc, r0                  @ text: mov r15,r0
    bx      lr                      @ text: bx r14
    bx      r9                      @ text: bx r9
    ldr     r0, [pc, #4]            @ text: ldr r0,[r15,#0x4]
    str     r1, [r2, r3]            @ text: str r1,[r2,+r3]
    strb    r4, [r5, r6]            @ text: strb r4,[r5,+r6]
    ldr     r7, [r0, r1]            @ text: ldr r7,[r0,+r1]
    ldrb    r0, [r1, r0]            @ text: ldrb r0,[r1,+r0]
    strh    r1, [r2, r3]            @ text: strh r1,[r2,+r3]
    ldsb    r4, [r5, r6]            @ text: ldrsb r4,[r5,+r6]
    ldrh    r7, [r0, r1]            @ text: ldrh r7,[r0,+r1]
    ldsh    r2, [r3, r4]            @ text: ldrsh r2,[r3,+r4]
    str     r1, [r2, #124]          @ text: str r1,[r2,#0x7c]
    ldr     r3, [r4, #0]            @ text: ldr r3,[r4]
    strb    r5, [r6, #31]           @ text: strb r5,[r6,#0x1f]
    ldrb    r0, [r1, #0]            @ text: ldrb r0,[r1]
    strh    r2, [r3, #62]           @ text: strh r2,[r3,#0x3e]
    ldrh    r4, [r5, #2]            @ text: ldrh r4,[r5,#0x2]
    str     r6, [sp, #1020]         @ text: str r6,[r13,#0x3fc]
    ldr     r7, [sp, #8]            @ text: ldr r7,[r13,#0x8]
    add     r0, pc, #8              @ text: add r0,r15,#0x8
    add     r1, sp, #1020           @ text: add r1,r13,#0x3fc
    add     sp, #16                 @ text: add r13,r13,#0x10
    sub     sp, #508                @ text: sub r13,r13,#0x1fc
    push    {r4, lr}                @ text: stm r13!,{r4,r14}
    pop     {r0-r2, pc}             @ text: ldm r13!,{r0,r1,r2,r15}
    push    {r0-r7}                 @ text: stm r13!,{r0,r1,r2,r3,r4,r5,r6,r7}
    stmia   r3!, {r0, r7}           @ text: stm r3!,{r0,r7}
    ldmia   r4!, {r1}               @ text: ldm r4!,{r1}
here:
    beq     here                    @ text: beq 0x00000072
    bgt     start                   @ text: bgt 0x00000000
    swi     #5                      @ text: swi #0x5
    b       start                   @ text: b 0x00000000
    bl      start                   @ text: bl.hi 0xfffff07e
                                    @ text: bl.lo 0x00000000
    mov     r8, r8                  @ text: mov r8,r8
