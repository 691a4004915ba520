@ Smallest guest program: counts in r4 and spins, for image and loader tests.
    .arm
    .text
    .global main
main:
    mov     r4, #0
1:  add     r4, r4, #1
    b       1b
