@ Harrowfen's own 16,384-byte BIOS image: exception vectors, a start-up that
@ sets the stacks and enters the cartridge at 0x08000000 in System mode, an
@ SWI handler that only returns (services are emulated by the host) and the
@ console's IRQ dispatcher at 0x128, which calls the handler stored at
@ 0x03007FFC.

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
    msr     cpsr_c, #0xD2           @ IRQ mode
    ldr     sp, =0x03007FA0
    msr     cpsr_c, #0xD3           @ Supervisor mode
    ldr     sp, =0x03007FE0
    msr     cpsr_c, #0x1F           @ System mode
    ldr     sp, =0x03007F00
    mov     lr, #0x08000000
    bx      lr

swi_handler:
    movs    pc, lr

    .ltorg

    .org    0x128
irq_handler:
    stmfd   sp!, {r0-r3, r12, lr}
    mov     r0, #0x04000000
    add     lr, pc, #0              @ return to the ldmfd below
    ldr     pc, [r0, #-4]           @ handler address at 0x03007FFC (mirror)
    ldmfd   sp!, {r0-r3, r12, lr}
    subs    pc, lr, #4

    .org    0x4000
