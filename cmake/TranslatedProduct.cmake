# Translated products: the generator (tools/translate) turns an image into
# pieces, units and tables. Everything they produce stays in the build tree.
# The units are compiled at -O1 with sibling calls (the scheme's tail calls
# must become jumps): -O2 took 70 % longer for code whose own run time is a
# small part of a frame. Products are linked into programs only, so their
# code is position-independent for an executable (-fPIE after the -fPIC of
# static libraries): the runtime's state is addressed directly instead of
# through the global offset table (9 % less code and compile time). The
# work-RAM units (the code a game copies into work RAM to run it there, its
# hottest, spread over 4) and the BIOS unit (the interrupt path) are small
# and run often: they are compiled at -O2, and come first in the library, so
# that where every unit holds a copy of an out-of-line helper the linker
# keeps theirs.

set(HARROWFEN_TRANSLATE_SCRIPT ${PROJECT_SOURCE_DIR}/tools/translate/elf_game_data.py)
set(HARROWFEN_PRODUCT_UNIT_OPTIONS -O1 -foptimize-sibling-calls -fPIE -w)
set(HARROWFEN_PRODUCT_HOT_UNIT_OPTIONS -O2 -fPIE -w)

# The cartridge units of a product: 32, or one per HARROWFEN_PRODUCT_UNIT_BYTES
# of the image where that makes more (when the image is there at configure
# time), so that a large image's units stay small enough to keep every job
# busy to the end. bench/translate_scale.sh counts them the same way.
set(HARROWFEN_PRODUCT_UNIT_BYTES 262144)
function(harrowfen_product_units out_var rom)
  set(units 32)
  if(EXISTS ${rom})
    file(SIZE ${rom} size)
    math(EXPR wanted "(${size} + ${HARROWFEN_PRODUCT_UNIT_BYTES} - 1) / ${HARROWFEN_PRODUCT_UNIT_BYTES}")
    if(wanted GREATER units)
      set(units ${wanted})
    endif()
  endif()
  set(${out_var} ${units} PARENT_SCOPE)
endfunction()

# harrowfen_generate_product(<out_var> NAMESPACE <ns> OUT_DIR <dir> ROM <rom>
#     [GAME_DATA <toml> | ELF <elf>] [BIOS <bin> [BIOS_DATA <toml> | BIOS_ELF <elf>]]
#     [STATIC_REGISTRATION] [EXCLUDE <function names>...] [DEPENDS <targets/files>...])
# Adds the command that writes the product's sources into <dir> and sets
# <out_var> to their paths. With ELF the game data are derived from the ELF
# file's symbols first, leaving out the EXCLUDE functions.
function(harrowfen_generate_product out_var)
  cmake_parse_arguments(ARG "STATIC_REGISTRATION" "NAMESPACE;OUT_DIR;ROM;GAME_DATA;ELF;BIOS;BIOS_DATA;BIOS_ELF"
                        "DEPENDS;EXCLUDE" ${ARGN})
  set(dir ${ARG_OUT_DIR})
  file(MAKE_DIRECTORY ${dir})
  set(args --out ${dir} --namespace ${ARG_NAMESPACE} --rom ${ARG_ROM})
  set(deps harrowfen_translate ${ARG_ROM} ${ARG_DEPENDS})
  if(ARG_ELF)
    set(ARG_GAME_DATA ${dir}/game_data.toml)
    set(exclude)
    if(ARG_EXCLUDE)
      string(REPLACE ";" "," names "${ARG_EXCLUDE}")
      set(exclude --exclude=${names})
    endif()
    add_custom_command(OUTPUT ${ARG_GAME_DATA}
      COMMAND ${Python3_EXECUTABLE} ${HARROWFEN_TRANSLATE_SCRIPT} ${ARG_ELF} ${ARG_GAME_DATA} ${exclude}
      DEPENDS ${HARROWFEN_TRANSLATE_SCRIPT} ${ARG_ROM} ${ARG_DEPENDS} VERBATIM)
  endif()
  if(ARG_GAME_DATA)
    list(APPEND args --game-data ${ARG_GAME_DATA})
    list(APPEND deps ${ARG_GAME_DATA})
  endif()
  if(ARG_BIOS)
    list(APPEND args --bios ${ARG_BIOS})
    list(APPEND deps ${ARG_BIOS})
    if(ARG_BIOS_ELF)
      set(ARG_BIOS_DATA ${dir}/bios_data.toml)
      add_custom_command(OUTPUT ${ARG_BIOS_DATA}
        COMMAND ${Python3_EXECUTABLE} ${HARROWFEN_TRANSLATE_SCRIPT} ${ARG_BIOS_ELF} ${ARG_BIOS_DATA} --bios
        DEPENDS ${HARROWFEN_TRANSLATE_SCRIPT} ${ARG_BIOS} ${ARG_DEPENDS} VERBATIM)
    endif()
    if(ARG_BIOS_DATA)
      list(APPEND args --bios-data ${ARG_BIOS_DATA})
      list(APPEND deps ${ARG_BIOS_DATA})
    endif()
  endif()
  if(ARG_STATIC_REGISTRATION)
    list(APPEND args --static-registration)
  endif()
  harrowfen_product_units(units ${ARG_ROM})
  list(APPEND args --units ${units})
  math(EXPR last "${units} - 1")
  set(hot ${dir}/ram_unit_0.cpp ${dir}/ram_unit_1.cpp ${dir}/ram_unit_2.cpp ${dir}/ram_unit_3.cpp ${dir}/bios_unit.cpp)
  set(outputs ${dir}/translated_product.hpp ${dir}/product_tables.cpp ${hot})
  foreach(unit RANGE 0 ${last})
    if(unit LESS 10)
      set(unit 0${unit})
    endif()
    list(APPEND outputs ${dir}/unit_${unit}.cpp)
  endforeach()
  add_custom_command(OUTPUT ${outputs}
    COMMAND harrowfen_translate ${args}
    DEPENDS ${deps} VERBATIM)
  set_source_files_properties(${outputs} PROPERTIES COMPILE_OPTIONS "${HARROWFEN_PRODUCT_UNIT_OPTIONS}")
  set_source_files_properties(${hot} PROPERTIES COMPILE_OPTIONS "${HARROWFEN_PRODUCT_HOT_UNIT_OPTIONS}")
  set(${out_var} ${outputs} PARENT_SCOPE)
endfunction()

# harrowfen_translated_product(<name> ROM <rom> [GAME_DATA <toml> | ELF <elf> [EXCLUDE <functions>...]]
#     [BIOS <bin> [BIOS_DATA <toml> | BIOS_ELF <elf>]] [DEPENDS ...])
# The product of <rom> as the library <name> (namespace <name>; nothing is
# registered until <name>::register_generated_tables() runs), and the test
# program <name>_program: the Harrowfen program with this product in place of
# the stub, registered before main.
function(harrowfen_translated_product name)
  cmake_parse_arguments(ARG "" "ROM;GAME_DATA;ELF;BIOS;BIOS_DATA;BIOS_ELF" "DEPENDS;EXCLUDE" ${ARGN})
  set(forward ROM ${ARG_ROM})
  if(ARG_EXCLUDE)
    list(APPEND forward EXCLUDE ${ARG_EXCLUDE})
  endif()
  foreach(key GAME_DATA ELF BIOS BIOS_DATA BIOS_ELF)
    if(ARG_${key})
      list(APPEND forward ${key} ${ARG_${key}})
    endif()
  endforeach()
  harrowfen_generate_product(sources NAMESPACE ${name} OUT_DIR ${CMAKE_BINARY_DIR}/products/${name} ${forward}
                             DEPENDS ${ARG_DEPENDS})
  add_library(${name} STATIC ${sources})
  target_link_libraries(${name} PUBLIC runtime)

  set(registration ${CMAKE_BINARY_DIR}/products/${name}/register_at_start.cpp)
  file(WRITE ${registration}.in
       "// The test program's product: its tables are registered before main.\n"
       "namespace ${name} { void register_generated_tables(); }\n"
       "namespace { const bool g_registered = (${name}::register_generated_tables(), true); }\n")
  configure_file(${registration}.in ${registration} COPYONLY)
  add_executable(${name}_program ${PROJECT_SOURCE_DIR}/src/game/main.cpp ${registration})
  target_compile_options(${name}_program PRIVATE ${HARROWFEN_WARNINGS})
  target_link_libraries(${name}_program PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,game>" ${name})
  set_target_properties(${name}_program PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/products)
endfunction()

# harrowfen_guest_product(<name> IMAGE <stem> [WITH_BIOS] [EXCLUDE <functions>...])
# The product of the guest image build/guest/<stem>.gba, its game data taken
# from the image's ELF file (without the EXCLUDE functions); WITH_BIOS adds
# the unit of our own BIOS.
function(harrowfen_guest_product name)
  cmake_parse_arguments(ARG "WITH_BIOS" "IMAGE" "EXCLUDE" ${ARGN})
  if(NOT TARGET guest_images)
    return()
  endif()
  set(obj ${CMAKE_BINARY_DIR}/tests/guest/guest-obj)
  set(extra)
  if(ARG_WITH_BIOS)
    set(extra BIOS ${HARROWFEN_GUEST_DIR}/bios.bin BIOS_ELF ${obj}/bios.elf)
  endif()
  if(ARG_EXCLUDE)
    list(APPEND extra EXCLUDE ${ARG_EXCLUDE})
  endif()
  harrowfen_translated_product(${name} ROM ${HARROWFEN_GUEST_DIR}/${ARG_IMAGE}.gba ELF ${obj}/${ARG_IMAGE}.elf
                               ${extra} DEPENDS guest_images)
endfunction()
