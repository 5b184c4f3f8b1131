# Guest test programs: MIPS assembly built with the Debian cross binutils into
# flat binary images at build time.
#
# vorlax_guest_program(NAME SOURCE file.s [BASE address] [PAD_TO bytes] [AS_FLAGS flags...])
#   Produces ${VORLAX_GUEST_DIR}/NAME.bin; the code is linked at BASE
#   (default 0xBFC00000, the BIOS ROM) and padded with zeroes to PAD_TO bytes.
#   Adds the target guest_NAME; `vorlax_guest_programs` depends on all of them.

find_program(MIPSEL_AS mipsel-linux-gnu-as)
find_program(MIPSEL_LD mipsel-linux-gnu-ld)
find_program(MIPSEL_OBJCOPY mipsel-linux-gnu-objcopy)

if(NOT TARGET vorlax_guest_programs)
  add_custom_target(vorlax_guest_programs)
endif()

function(vorlax_guest_program name)
  cmake_parse_arguments(ARG "" "SOURCE;BASE;PAD_TO" "AS_FLAGS" ${ARGN})
  if(NOT MIPSEL_AS OR NOT MIPSEL_LD OR NOT MIPSEL_OBJCOPY)
    message(FATAL_ERROR "binutils-mipsel-linux-gnu is required to build guest programs")
  endif()
  if(NOT ARG_BASE)
    set(ARG_BASE 0xBFC00000)
  endif()
  get_filename_component(src "${ARG_SOURCE}" ABSOLUTE)
  set(obj "${VORLAX_GUEST_DIR}/${name}.o")
  set(elf "${VORLAX_GUEST_DIR}/${name}.elf")
  set(bin "${VORLAX_GUEST_DIR}/${name}.bin")
  set(pad_command)
  if(ARG_PAD_TO)
    set(pad_command COMMAND truncate -s ${ARG_PAD_TO} "${bin}")
  endif()
  # The object comes first: the assembler's dependency file names it.
  add_custom_command(
    OUTPUT "${obj}" "${bin}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${VORLAX_GUEST_DIR}"
    COMMAND ${MIPSEL_AS} -march=r3000 -mno-pdr -EL -mno-shared -call_nonpic -O0
            -I "${CMAKE_CURRENT_SOURCE_DIR}" -I "${PROJECT_SOURCE_DIR}/tests/support/guest" ${ARG_AS_FLAGS}
            --MD "${obj}.d" -o "${obj}" "${src}"
    COMMAND ${MIPSEL_LD} -EL -nostdlib --no-warn-rwx-segments -Ttext=${ARG_BASE} -e 0 -o "${elf}" "${obj}"
    COMMAND ${MIPSEL_OBJCOPY} -O binary -j .text -j .data "${elf}" "${bin}"
    ${pad_command}
    DEPENDS "${src}"
    DEPFILE "${obj}.d"
    COMMENT "Assembling guest program ${name}"
    VERBATIM)
  add_custom_target(guest_${name} DEPENDS "${bin}")
  add_dependencies(vorlax_guest_programs guest_${name})
endfunction()

# vorlax_cross_program(NAME PREFIX tool-prefix SOURCE file.s [BASE address] [AS_FLAGS ...] [LD_FLAGS ...] [LISTING])
#   Assembles a sub-CPU test program with the cross binutils named by PREFIX
#   (for example "sh-elf-" or "h8300-hms-") into ${VORLAX_GUEST_DIR}/NAME.bin,
#   linked at BASE (default 0). Adds the target guest_NAME. LISTING also writes
#   the disassembly of the linked program to ${VORLAX_GUEST_DIR}/NAME.lst.
function(vorlax_cross_program name)
  cmake_parse_arguments(ARG "LISTING" "PREFIX;SOURCE;BASE" "AS_FLAGS;LD_FLAGS" ${ARGN})
  find_program(cross_as_${name} ${ARG_PREFIX}as REQUIRED)
  find_program(cross_ld_${name} ${ARG_PREFIX}ld REQUIRED)
  find_program(cross_objcopy_${name} ${ARG_PREFIX}objcopy REQUIRED)
  if(NOT ARG_BASE)
    set(ARG_BASE 0)
  endif()
  get_filename_component(src "${ARG_SOURCE}" ABSOLUTE)
  set(obj "${VORLAX_GUEST_DIR}/${name}.o")
  set(elf "${VORLAX_GUEST_DIR}/${name}.elf")
  set(bin "${VORLAX_GUEST_DIR}/${name}.bin")
  set(outputs "${bin}")
  set(listing_command)
  if(ARG_LISTING)
    find_program(cross_objdump_${name} ${ARG_PREFIX}objdump REQUIRED)
    set(lst "${VORLAX_GUEST_DIR}/${name}.lst")
    list(APPEND outputs "${lst}")
    set(listing_command COMMAND sh -c "\"$0\" -d \"$1\" > \"$2\"" ${cross_objdump_${name}} "${elf}" "${lst}")
  endif()
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} -E make_directory "${VORLAX_GUEST_DIR}"
    COMMAND ${cross_as_${name}} ${ARG_AS_FLAGS} -I "${CMAKE_CURRENT_SOURCE_DIR}" -o "${obj}" "${src}"
    COMMAND ${cross_ld_${name}} ${ARG_LD_FLAGS} -Ttext=${ARG_BASE} -e ${ARG_BASE} -o "${elf}" "${obj}"
    COMMAND ${cross_objcopy_${name}} -O binary -j .text -j .data "${elf}" "${bin}"
    ${listing_command}
    DEPENDS "${src}"
    COMMENT "Assembling guest program ${name}"
    VERBATIM)
  add_custom_target(guest_${name} DEPENDS "${bin}")
  add_dependencies(vorlax_guest_programs guest_${name})
endfunction()
