# Guest images (ARM/Thumb programs for the emulated console) are assembled at
# build time with the arm-none-eabi toolchain; see harrowfen_guest_image().
find_program(ARM_AS arm-none-eabi-as)
find_program(ARM_GCC arm-none-eabi-gcc)
find_program(ARM_LD arm-none-eabi-ld)
find_program(ARM_OBJCOPY arm-none-eabi-objcopy)
set(HARROWFEN_GUEST_DIR "${CMAKE_BINARY_DIR}/guest")
