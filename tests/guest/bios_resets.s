@ IntrWait, RegisterRamReset, SoftReset and Halt in the BIOS code. First
@ boot: IntrWait(0, VBlank) with the VBlank flag already set in the BIOS
@ flags (and no interrupt enabled, so a wait would never end), then marks
@ a word in each memory area and BG0CNT and BG2PA, calls
@ RegisterRamReset(0x9E) (all but EWRAM, serial and sound registers),
@ copies the word of the BIOS area 0x03007E10 (which it must keep) to
@ kResults + 4, then clears the entry flag and calls SoftReset. Second boot
@ (the boot count in EWRAM survives): calls Halt from Thumb code with no
@ interrupt enabled, so the CPU sleeps for good.

    .equ    kResults, 0x0203FFF0    @ +0 boot count, +4 BIOS-area word, +8 BIOS flags
    .equ    kMark, 0x5A5A5A5A

    .arm
    .text
    .global main
main:
    ldr     r5, =kResults
    ldr     r0, [r5]
    add     r0, r0, #1
    str     r0, [r5]
    cmp     r0, #1
    bne     second_boot

    ldr     r2, =0x03007FF8         @ BIOS flags: VBlank and VCount already set
    mov     r1, #5
    strh    r1, [r2]
    mov     r0, #0
    mov     r1, #1
    swi     0x040000                @ IntrWait(0, VBlank): returns at once
    ldr     r2, =0x03007FF8
    ldrh    r1, [r2]
    str     r1, [r5, #8]

    ldr     r1, =kMark
    ldr     r2, =0x02000100
    str     r1, [r2]
    ldr     r2, =0x03001000
    str     r1, [r2]
    ldr     r2, =0x05000010
    str     r1, [r2]
    ldr     r2, =0x06000020
    str     r1, [r2]
    ldr     r2, =0x07000030
    str     r1, [r2]
    ldr     r2, =0x03007E10
    str     r1, [r2]
    mov     r2, #0x04000000
    strh    r1, [r2, #0x08]         @ BG0CNT
    strh    r1, [r2, #0x20]         @ BG2PA
    mov     r0, #0x9E
    swi     0x010000
    ldr     r2, =0x03007E10
    ldr     r1, [r2]
    str     r1, [r5, #4]
    ldr     r2, =0x03007FFA
    mov     r1, #0
    strb    r1, [r2]
    swi     0x000000
1:  b       1b                      @ not reached

second_boot:
    adr     r0, halt_thumb + 1
    bx      r0

    .ltorg

    .thumb
halt_thumb:
    swi     0x02                    @ Thumb SWI: the number is the low byte
2:  b       2b                      @ not reached: nothing wakes the CPU
