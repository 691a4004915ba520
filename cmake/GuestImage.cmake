# Guest images (ARM/Thumb programs for the emulated console) are assembled at
# build time with the arm-none-eabi toolchain; see harrowfen_guest_images().
find_program(ARM_AS arm-none-eabi-as)
find_program(ARM_GCC arm-none-eabi-gcc)
find_program(ARM_LD arm-none-eabi-ld)
find_program(ARM_OBJCOPY arm-none-eabi-objcopy)
find_package(Python3 COMPONENTS Interpreter)
set(HARROWFEN_GUEST_DIR "${CMAKE_BINARY_DIR}/guest")

set(HARROWFEN_GUEST_CFLAGS -mcpu=arm7tdmi -ffreestanding -nostdlib -O2 -Wall -Wextra)

# harrowfen_guest_images(<target> SOURCE_DIR <dir>)
# Every <dir>/<stem>.s (ARM/Thumb assembly) and <dir>/<stem>.c (freestanding C)
# becomes ${HARROWFEN_GUEST_DIR}/<stem>.gba: linked with <dir>/start/crt0.s by
# <dir>/cart.ld (code at 0x08000000, .iwram/.data copied to 0x03000000,
# .ewram to 0x02000000, .bss cleared), made raw by objcopy and given a valid
# cartridge header. The guest defines a global `main`; .include and #include
# find files in <dir>, and changes to them rebuild the image. <dir>/bios/bios.s
# becomes ${HARROWFEN_GUEST_DIR}/bios.bin (linked at 0, 16,384 bytes).
# <target> is a custom target building all of them; without the toolchain it
# is not created and tests needing the images skip.
function(harrowfen_guest_images target)
  cmake_parse_arguments(ARG "" "SOURCE_DIR" "" ${ARGN})
  if(NOT ARM_AS OR NOT ARM_GCC OR NOT ARM_OBJCOPY OR NOT Python3_Interpreter_FOUND)
    message(WARNING "arm-none-eabi toolchain or python3 not found: guest images are not built")
    return()
  endif()
  set(dir ${ARG_SOURCE_DIR})
  set(obj ${CMAKE_CURRENT_BINARY_DIR}/guest-obj)
  set(tool ${dir}/tools/gba_image.py)
  set(ldscript ${dir}/cart.ld)
  file(MAKE_DIRECTORY ${obj} ${HARROWFEN_GUEST_DIR})

  add_custom_command(OUTPUT ${obj}/crt0.o
    COMMAND ${ARM_AS} -mcpu=arm7tdmi -o ${obj}/crt0.o ${dir}/start/crt0.s
    DEPENDS ${dir}/start/crt0.s VERBATIM)

  set(outputs)
  file(GLOB guest_sources CONFIGURE_DEPENDS ${dir}/*.s ${dir}/*.c)
  foreach(src ${guest_sources})
    get_filename_component(stem ${src} NAME_WE)
    get_filename_component(ext ${src} EXT)
    if(ext STREQUAL ".c")
      add_custom_command(OUTPUT ${obj}/${stem}.o
        COMMAND ${ARM_GCC} ${HARROWFEN_GUEST_CFLAGS} -I ${dir} -MMD -MF ${obj}/${stem}.d -c -o ${obj}/${stem}.o ${src}
        DEPENDS ${src} DEPFILE ${obj}/${stem}.d VERBATIM)
    else()
      add_custom_command(OUTPUT ${obj}/${stem}.o
        COMMAND ${ARM_AS} -mcpu=arm7tdmi -I ${dir} --MD ${obj}/${stem}.d -o ${obj}/${stem}.o ${src}
        DEPENDS ${src} DEPFILE ${obj}/${stem}.d VERBATIM)
    endif()
    set(out ${HARROWFEN_GUEST_DIR}/${stem}.gba)
    add_custom_command(OUTPUT ${out}
      COMMAND ${ARM_GCC} -mcpu=arm7tdmi -nostdlib -T ${ldscript}
              -o ${obj}/${stem}.elf ${obj}/crt0.o ${obj}/${stem}.o -lgcc
      COMMAND ${ARM_OBJCOPY} -O binary ${obj}/${stem}.elf ${obj}/${stem}.bin
      COMMAND ${Python3_EXECUTABLE} ${tool} cart ${obj}/${stem}.bin ${out} ${stem}
      DEPENDS ${obj}/crt0.o ${obj}/${stem}.o ${ldscript} ${tool} VERBATIM)
    list(APPEND outputs ${out})
  endforeach()

  set(bios ${HARROWFEN_GUEST_DIR}/bios.bin)
  add_custom_command(OUTPUT ${bios}
    COMMAND ${ARM_AS} -mcpu=arm7tdmi -o ${obj}/bios.o ${dir}/bios/bios.s
    COMMAND ${ARM_LD} -Ttext=0 -e _start -o ${obj}/bios.elf ${obj}/bios.o
    COMMAND ${ARM_OBJCOPY} -O binary ${obj}/bios.elf ${obj}/bios.raw
    COMMAND ${Python3_EXECUTABLE} ${tool} bios ${obj}/bios.raw ${bios}
    DEPENDS ${dir}/bios/bios.s ${tool} VERBATIM)
  list(APPEND outputs ${bios})

  add_custom_target(${target} ALL DEPENDS ${outputs})
endfunction()
