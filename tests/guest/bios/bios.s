@ Harrowfen's own 16,384-byte BIOS image: exception vectors, a start-up that
@ sets the stacks and enters the cartridge at 0x08000000 in System mode, the
@ SWI dispatcher with the services the host does not emulate (SoftReset,
@ RegisterRamReset, Halt, Stop, IntrWait, VBlankIntrWait; every other
@ number just returns), and the console's IRQ dispatcher at 0x128, which
@ calls the handler stored at 0x03007FFC.

    .equ    REG_BASE,       0x04000000
    .equ    IME_OFFSET,     0x208
    .equ    HALTCNT_OFFSET, 0x301
    .equ    BIOS_IF,        0x03007FF8      @ interrupt flags the game's handler sets
    .equ    RESET_FLAG,     0x03007FFA      @ SoftReset: non-zero enters EWRAM
    .equ    MODE_SYSTEM,    0x1F
    .equ    MODE_IRQ,       0x12
    .equ    MODE_SVC,       0x13
    .equ    PSR_I,          0x80
    .equ    PSR_F,          0x40
    .equ    PSR_T,          0x20

    .section .text, "ax"
    .arm
    .global _start
_start:
    b       reset                   @ 0x00 reset
    movs    pc, lr                  @ 0x04 undefined instruction
    b       swi_handler             @ 0x08 software interrupt
    subs    pc, lr, #4              @ 0x0C prefetch abort
    subs    pc, lr, #8              @ 0x10 data abort
    b       .                       @ 0x14 reserved
    b       irq_handler             @ 0x18 IRQ
    subs    pc, lr, #4              @ 0x1C FIQ

reset:
    mov     r12, #REG_BASE
    bl      affine_identity
    mov     r0, #0x08000000
    b       boot

    .org    0x128
irq_handler:
    stmfd   sp!, {r0-r3, r12, lr}
    mov     r0, #0x04000000
    add     lr, pc, #0              @ return to the ldmfd below
    ldr     pc, [r0, #-4]           @ handler address at 0x03007FFC (mirror)
irq_return:
    ldmfd   sp!, {r0-r3, r12, lr}
    subs    pc, lr, #4


@ Sets the three stacks, clears r0-r12 and enters `r0` in System mode.
boot:
    msr     cpsr_c, #(PSR_I | PSR_F | MODE_IRQ)
    ldr     sp, =0x03007FA0
    mov     lr, #0
    msr     spsr_fsxc, lr
    msr     cpsr_c, #(PSR_I | PSR_F | MODE_SVC)
    ldr     sp, =0x03007FE0
    mov     lr, #0
    msr     spsr_fsxc, lr
    msr     cpsr_c, #MODE_SYSTEM
    ldr     sp, =0x03007F00
    mov     lr, r0
    mov     r0, #0
    mov     r1, #0
    mov     r2, #0
    mov     r3, #0
    mov     r4, #0
    mov     r5, #0
    mov     r6, #0
    mov     r7, #0
    mov     r8, #0
    mov     r9, #0
    mov     r10, #0
    mov     r11, #0
    mov     r12, #0
    bx      lr

@ SWI entry (Supervisor mode, IRQs off). The number is the comment byte:
@ bits 16-23 of the ARM instruction at lr - 4, or the low byte of the Thumb
@ instruction at lr - 2. Services run in System mode with the caller's IRQ
@ mask, so interrupts are taken while a service waits.
swi_handler:
    stmfd   sp!, {r11, r12, lr}
    mrs     r11, spsr
    tst     r11, #PSR_T
    ldrneh  r12, [lr, #-2]
    andne   r12, r12, #0xFF
    ldreq   r12, [lr, #-4]
    moveq   r12, r12, lsr #16
    andeq   r12, r12, #0xFF
    cmp     r12, #(swi_table_end - swi_table) / 4
    bhs     swi_done                @ not served here: return at once
    stmfd   sp!, {r11}              @ the caller's CPSR
    and     r11, r11, #PSR_I
    orr     r11, r11, #MODE_SYSTEM
    msr     cpsr_c, r11
    stmfd   sp!, {r2, lr}           @ System-mode lr is the caller's
    adr     lr, swi_back
    ldr     pc, [pc, r12, lsl #2]   @ reads swi_table (pc + 8)
    nop
swi_table:
    .word   soft_reset              @ 0x00
    .word   register_ram_reset      @ 0x01
    .word   halt                    @ 0x02
    .word   stop                    @ 0x03
    .word   intr_wait               @ 0x04
    .word   vblank_intr_wait        @ 0x05
swi_table_end:
swi_back:
    ldmfd   sp!, {r2, lr}
    msr     cpsr_c, #(PSR_I | MODE_SVC)
    ldmfd   sp!, {r11}
    msr     spsr_fsxc, r11
swi_done:
    ldmfd   sp!, {r11, r12, lr}
    movs    pc, lr

@ SWI 0x02: the CPU sleeps until an enabled interrupt is flagged.
halt:
    mov     r12, #REG_BASE
    mov     r2, #0
    strb    r2, [r12, #HALTCNT_OFFSET]
    bx      lr

@ SWI 0x03: stop mode (bit 7 of HALTCNT).
stop:
    mov     r12, #REG_BASE
    mov     r2, #0x80
    strb    r2, [r12, #HALTCNT_OFFSET]
    bx      lr

@ SWI 0x05: IntrWait(1, VBlank).
vblank_intr_wait:
    mov     r0, #1
    mov     r1, #1
    @ fall through

@ SWI 0x04: r0 non-zero discards the flags of r1 already set; then waits,
@ halting with IME on, until the game's handler has set one of the flags
@ of r1 in BIOS_IF, and clears the flags it found.
intr_wait:
    stmfd   sp!, {r3, lr}
    mov     r12, #REG_BASE
    ldr     r3, =BIOS_IF
    cmp     r0, #0
    beq     1f
    strb    r12, [r12, #IME_OFFSET] @ IME = 0 (low byte of REG_BASE)
    ldrh    r2, [r3]
    bic     r2, r2, r1
    strh    r2, [r3]
1:  strb    r12, [r12, #IME_OFFSET] @ IME = 0 while the flags are examined
    ldrh    r2, [r3]
    ands    r0, r1, r2
    eorne   r2, r2, r0
    strneh  r2, [r3]
    mov     r0, #1
    strb    r0, [r12, #IME_OFFSET]  @ IME = 1
    bne     2f
    strb    r12, [r12, #HALTCNT_OFFSET]  @ halt (value 0)
    b       1b
2:  ldmfd   sp!, {r3, lr}
    bx      lr

@ SWI 0x00: clears the top 512 bytes of IWRAM (the BIOS's own area, after
@ reading the entry flag there) and restarts at 0x02000000 when the flag at
@ RESET_FLAG is non-zero, else at 0x08000000, with fresh stacks.
soft_reset:
    ldr     r3, =RESET_FLAG
    ldrb    r2, [r3]
    ldr     r3, =0x03007E00
    mov     r1, #0
    mov     r0, #0x200
3:  subs    r0, r0, #4
    str     r1, [r3, r0]
    bne     3b
    cmp     r2, #0
    moveq   r0, #0x08000000
    movne   r0, #0x02000000
    b       boot

@ SWI 0x01: r0 selects what to clear: bit 0 EWRAM, bit 1 IWRAM below
@ 0x03007E00, bit 2 palette, bit 3 VRAM, bit 4 OAM, bit 5 the serial
@ registers, bit 6 the sound registers, bit 7 the other registers.
register_ram_reset:
    stmfd   sp!, {r4-r6, lr}
    mov     r4, r0
    mov     r6, #0
    mov     r12, #REG_BASE
    mov     r2, #0x80
    strh    r2, [r12]               @ DISPCNT: forced blank while clearing
    tst     r4, #0x01
    movne   r0, #0x02000000
    movne   r1, #0x40000
    blne    clear_words
    tst     r4, #0x02
    movne   r0, #0x03000000
    movne   r1, #0x7E00
    blne    clear_words
    tst     r4, #0x04
    movne   r0, #0x05000000
    movne   r1, #0x400
    blne    clear_words
    tst     r4, #0x08
    movne   r0, #0x06000000
    movne   r1, #0x18000
    blne    clear_words
    tst     r4, #0x10
    movne   r0, #0x07000000
    movne   r1, #0x400
    blne    clear_words
    tst     r4, #0x20
    beq     4f
    add     r0, r12, #0x120         @ SIODATA32 .. SIOMLT_SEND
    mov     r1, #0x10
    bl      clear_words
    add     r0, r12, #0x100
    mov     r2, #0x8000
    strh    r2, [r0, #0x34]         @ RCNT: general-purpose mode
    strh    r6, [r0, #0x40]         @ JOYCNT
    str     r6, [r12, #0x150]       @ JOY_RECV
    str     r6, [r12, #0x154]       @ JOY_TRANS
4:  tst     r4, #0x40
    beq     5f
    add     r0, r12, #0x60          @ tone, wave and noise registers
    mov     r1, #0x20
    bl      clear_words
    add     r0, r12, #0x90          @ wave RAM
    mov     r1, #0x10
    bl      clear_words
    str     r6, [r12, #0x80]        @ SOUNDCNT_L, SOUNDCNT_H
    strh    r6, [r12, #0x84]        @ SOUNDCNT_X: master off
5:  tst     r4, #0x80
    beq     6f
    add     r0, r12, #0x04          @ display registers after DISPCNT
    mov     r1, #0x5C
    bl      clear_words
    bl      affine_identity
    add     r0, r12, #0xB0          @ DMA channels
    mov     r1, #0x30
    bl      clear_words
    add     r0, r12, #0x100         @ timers
    mov     r1, #0x10
    bl      clear_words
    add     r0, r12, #0x100
    strh    r6, [r0, #0x32]         @ KEYCNT
    add     r0, r12, #0x200
    str     r6, [r0]                @ IE (IF is left alone)
    strh    r6, [r0, #4]            @ WAITCNT
    strh    r6, [r0, #8]            @ IME
6:  ldmfd   sp!, {r4-r6, lr}
    bx      lr

@ BG2 and BG3 affine matrices to identity (PA = PD = 1.0), as after boot;
@ r12 = REG_BASE, uses r2.
affine_identity:
    mov     r2, #0x100
    strh    r2, [r12, #0x20]        @ BG2PA
    strh    r2, [r12, #0x26]        @ BG2PD
    strh    r2, [r12, #0x30]        @ BG3PA
    strh    r2, [r12, #0x36]        @ BG3PD
    bx      lr

@ Clears r1 bytes (a multiple of 4) from r0 upward; uses r0, r1, r2.
clear_words:
    mov     r2, #0
7:  subs    r1, r1, #4
    str     r2, [r0, r1]
    bne     7b
    bx      lr

    .ltorg

    .org    0x4000
