@ A field map drawn one 2x2-tile metatile at a time, as a game with a
@ scrolling background does. The Thumb routine draw_metatile takes R0 = the
@ map header word, R1 = tile-map slot of the metatile's top-left tile,
@ R2 = metatile x, R3 = metatile y, and writes the metatile's four entries
@ (my * 16 + mx, plus 0x1000 per layer) into each of the three tile-map
@ buffers whose pointers sit at kPointers. main points those words at three
@ EWRAM buffers, shows BG1, stores the map header word and the current
@ coordinates (10, 6), then draws the whole 32x32 map (metatiles 0..15 by
@ 0..15) over and over: a steady stream of function entries.
    .equ    kPointers, 0x03000300
    .equ    kHeader, 0x03000320
    .equ    kCoords, 0x03000330
    .equ    kBuffers, 0x02010000

    .thumb
    .syntax divided
    .text
    .global main
    .thumb_func
main:
    mov     r0, #0x80
    lsl     r0, r0, #19             @ 0x04000000
    mov     r1, #0x02
    lsl     r1, r1, #8              @ DISPCNT: mode 0, BG1 on
    strh    r1, [r0]
    ldr     r0, =kPointers
    ldr     r1, =kBuffers
    ldr     r2, =0x800
    str     r1, [r0]
    add     r1, r1, r2
    str     r1, [r0, #4]
    add     r1, r1, r2
    str     r1, [r0, #8]
    ldr     r0, =kHeader
    ldr     r1, =0x08200000
    str     r1, [r0]
    ldr     r0, =kCoords
    mov     r1, #10
    strh    r1, [r0]
    mov     r1, #6
    strh    r1, [r0, #2]

0:  mov     r5, #0                  @ metatile y
1:  mov     r4, #0                  @ metatile x
2:  lsl     r1, r5, #6              @ slot = 64 * y + 2 * x
    lsl     r2, r4, #1
    add     r1, r1, r2
    mov     r2, r4
    mov     r3, r5
    ldr     r0, =kHeader
    ldr     r0, [r0]
    bl      draw_metatile
    add     r4, #1
    cmp     r4, #16
    blo     2b
    add     r5, #1
    cmp     r5, #16
    blo     1b
    b       0b

    .thumb_func
    .global draw_metatile
draw_metatile:
    push    {r4-r7, lr}
    lsl     r4, r3, #4
    add     r4, r4, r2              @ entry = y * 16 + x
    lsl     r1, r1, #1              @ byte offset of the slot
    ldr     r5, =kPointers
    mov     r6, #3                  @ layers left
4:  ldr     r7, [r5]
    add     r7, r7, r1
    strh    r4, [r7]
    strh    r4, [r7, #2]
    add     r7, #64
    strh    r4, [r7]
    strh    r4, [r7, #2]
    add     r5, #4
    mov     r7, #1
    lsl     r7, r7, #12
    add     r4, r4, r7              @ the next layer's entries
    sub     r6, #1
    bne     4b
    pop     {r4-r7}
    pop     {r0}
    bx      r0

    .ltorg
