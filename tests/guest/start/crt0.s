@ Start-up code of every guest cartridge image: the 192-byte header (filled
@ in by the header tool), the stacks the console's boot code leaves behind,
@ the IWRAM/EWRAM data copies and the .bss clear, then main in System mode.
@ main may be ARM or Thumb (a Thumb main needs .thumb_func); if it returns,
@ the program spins.

    .section .crt0, "ax"
    .arm
    .global _start
_start:
    b       start_code
    .space  0xC0 - 4                @ cartridge header

start_code:
    msr     cpsr_c, #0xD2           @ IRQ mode, interrupts masked
    ldr     sp, =0x03007FA0
    msr     cpsr_c, #0xD3           @ Supervisor mode
    ldr     sp, =0x03007FE0
    msr     cpsr_c, #0x1F           @ System mode
    ldr     sp, =0x03007F00

    ldr     r0, =__iwram_lma
    ldr     r1, =__iwram_start
    ldr     r2, =__iwram_end
    bl      copy_words
    ldr     r0, =__ewram_lma
    ldr     r1, =__ewram_start
    ldr     r2, =__ewram_end
    bl      copy_words

    ldr     r1, =__bss_start
    ldr     r2, =__bss_end
    mov     r3, #0
1:  cmp     r1, r2
    strlo   r3, [r1], #4
    blo     1b

    ldr     r0, =main
    mov     lr, pc
    bx      r0
2:  b       2b

@ r0 = source, r1 = destination, r2 = destination end (word aligned)
copy_words:
    cmp     r1, r2
    ldrlo   r3, [r0], #4
    strlo   r3, [r1], #4
    blo     copy_words
    bx      lr

    .ltorg
