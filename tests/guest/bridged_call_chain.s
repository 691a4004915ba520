@ A main loop calling `middle`, which calls `work`: with natives for the loop
@ and for `work` but none for `middle`, each call of `middle` is bridged and
@ its call of `work` can run as a native from the bridge. The results go to
@ the word at 0x03000000. `middle` lies last in the image.

    .arm
    .text
    .global main
main:
    mov     r4, #0
    mov     r5, #0x03000000
1:  bl      middle
    str     r0, [r5]
    b       1b

work:
    add     r4, r4, #3
    eor     r0, r4, r4, lsl #5
    add     r0, r0, r4, ror #7
    bx      lr

middle:
    stmfd   sp!, {lr}
    bl      work
    add     r0, r0, #1
    ldmfd   sp!, {lr}
    bx      lr
