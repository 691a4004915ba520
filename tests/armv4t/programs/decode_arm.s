@ ARM encodings and what the decoder must make of them. Each instruction is
@ followed by its expected disassembly ("@ text:", without address and state)
@ or by the fields that are not printed ("@ fields:").
    .arm
    .syntax unified
    .text
start:
    mov     r0, #1                  @ text: mov r0,#0x1
    movs    r1, r2                  @ text: movs r1,r2
    mvn     r3, #0xFF000000         @ text: mvn r3,#0xff000000
    and     r0, r1, r2              @ text: and r0,r1,r2
    eors    r4, r5, r6, lsl #3      @ text: eors r4,r5,r6,lsl #3
    sub     r7, r8, #0x3F0          @ text: sub r7,r8,#0x3f0
    rsb     r9, r10, r11, lsr #32   @ text: rsb r9,r10,r11,lsr #0
    addeq   r12, sp, lr, asr r1     @ text: addeq r12,r13,r14,asr r1
    adcs    r0, r0, r0, ror #7      @ text: adcs r0,r0,r0,ror #7
    sbcne   r1, r2, r3, rrx         @ text: sbcne r1,r2,r3,rrx
    rscs    r2, r3, #4              @ text: rscs r2,r3,#0x4
    tst     r1, #0x80000000         @ text: tsts r1,#0x80000000
    teq     r2, r3                  @ text: teqs r2,r3
    cmp     r4, #0                  @ text: cmps r4,#0x0
    cmn     r5, r6, lsl r7          @ text: cmns r5,r6,lsl r7
    orrhi   r6, r7, r8              @ text: orrhi r6,r7,r8
    bic     r8, r9, #0xFF           @ text: bic r8,r9,#0xff
    mvnle   r10, r11, asr #32       @ text: mvnle r10,r11,asr #0
    mov     pc, lr                  @ text: mov r15,r14
    subs    pc, lr, #4              @ text: subs r15,r14,#0x4
    b       start                   @ text: b 0x00000000
    bl      start                   @ text: bl 0x00000000
    bxgt    r3                      @ text: bxgt r3
    bx      lr                      @ text: bx r14
    ldr     r0, [r1]                @ text: ldr r0,[r1]
    ldr     r0, [r1, #-4]!          @ text: ldr r0,[r1,#-0x4]!
    ldr     r0, [r1], #4            @ text: ldr r0,[r1],#0x4
    ldrb    r2, [r3, r4]            @ text: ldrb r2,[r3,+r4]
    strb    r2, [r3, -r4, lsl #2]   @ fields: kind=strb rd=2 base=3 pre=1 up=0 wb=0 offset_rm=4 offset_shift=0 offset_amount=2
    str     r5, [r6], -r7, asr #1   @ fields: kind=str rd=5 base=6 pre=0 up=0 wb=1 offset_rm=7 offset_shift=2 offset_amount=1
    ldr     pc, [sp], #4            @ text: ldr r15,[r13],#0x4
    ldrh    r0, [r0, #2]            @ text: ldrh r0,[r0,#0x2]
    strh    r1, [r2], #-0xFF        @ text: strh r1,[r2],#-0xff
    ldrsb   r3, [r4, r5]!           @ text: ldrsb r3,[r4,+r5]!
    ldrsh   r6, [r7, #-0x10]        @ text: ldrsh r6,[r7,#-0x10]
    ldmia   r0, {r1-r3}             @ text: ldm r0,{r1,r2,r3}
    stmdb   sp!, {r4-r6, lr}        @ text: stm r13!,{r4,r5,r6,r14}
    ldmfd   sp!, {r0, pc}           @ text: ldm r13!,{r0,r15}
    ldmib   r2, {r0, r1}^           @ fields: kind=ldm base=2 pre=1 up=1 user=1 wb=0 load=1 list=0x3
    stmda   r3!, {r8}               @ fields: kind=stm base=3 pre=0 up=0 user=0 wb=1 load=0 list=0x100
    swp     r0, r1, [r2]            @ fields: kind=swp rd=0 rm=1 rn=2
    swpb    r3, r4, [r5]            @ fields: kind=swpb rd=3 rm=4 rn=5
    mul     r0, r1, r2              @ text: mul r0,r1,r2
    mlas    r3, r4, r5, r6          @ text: mlas r3,r4,r5,r6
    umull   r0, r1, r2, r3          @ fields: kind=umull rn=0 rd=1 rm=2 rs=3 s=0
    umlals  r4, r5, r6, r7          @ fields: kind=umlal rn=4 rd=5 rm=6 rs=7 s=1
    smull   r8, r9, r10, r11        @ fields: kind=smull rn=8 rd=9 rm=10 rs=11 s=0
    smlal   r1, r2, r3, r4          @ fields: kind=smlal rn=1 rd=2 rm=3 rs=4 s=0
    swi     #0x123456               @ text: swi #0x123456
    svcne   #5                      @ text: swine #0x5
    mrs     r0, cpsr                @ text: mrs r0,cpsr
    mrs     r1, spsr                @ text: mrs r1,spsr
    msr     cpsr_fc, r0             @ text: msr cpsr_cf,r0
    msr     spsr_f, #0xF0000000     @ text: msr spsr_f,#0xf0000000
    msr     cpsr_c, #0x1F           @ text: msr cpsr_c,#0x1f
