# Building MIPS guest programs (test kernels, boot ROMs) with clang and ld.lld.
#
# zorv_mips_compile(<out-var> ABI o32|n32 SOURCES <.c/.S files> [CFLAGS <extra flags>] [TAG <name>])
#   Compiles each source into an object under ${CMAKE_CURRENT_BINARY_DIR}/mips-obj/<tag>/ and
#   sets <out-var> to the list of objects. o32 is 32-bit code (mipsel, MIPS II); n32 is MIPS III
#   code with 64-bit registers. Every build is freestanding, soft-float, non-PIC, without
#   small-data and without division-by-zero traps; callers provide their own memcpy/memset.
#
# zorv_mips_link(<name> ABI o32|n32 OBJECTS <objects> LINKER_SCRIPT <script>
#                [LOAD_ADDRESS <address>] [BINARY])
#   Links the objects with the caller's linker script into ${CMAKE_CURRENT_BINARY_DIR}/<name>.elf
#   (and, with BINARY, the raw image <name>.bin, from the first loaded byte to the last) behind
#   the target <name>. LOAD_ADDRESS is given to the script as the symbol ZORV_LOAD_ADDRESS.
#   Sets <name>_ELF and <name>_BIN in the caller's scope.
#
# zorv_add_mips_program(<name> ABI .. SOURCES .. LINKER_SCRIPT .. [LOAD_ADDRESS ..] [CFLAGS ..])
#   Both steps at once; always makes the raw image.

find_program(ZORV_MIPS_CLANG NAMES clang-14 clang REQUIRED)
find_program(ZORV_MIPS_LLD NAMES ld.lld-14 ld.lld REQUIRED)
find_program(ZORV_MIPS_OBJCOPY NAMES llvm-objcopy-14 llvm-objcopy REQUIRED)

set(ZORV_MIPS_COMMON_FLAGS -msoft-float -mno-check-zero-division -fno-pic -mno-abicalls -G0
  -ffreestanding -nostdlib -fno-builtin -fno-stack-protector -fno-asynchronous-unwind-tables)

function(_zorv_mips_abi_flags abi out)
  if(abi STREQUAL "o32")
    set(${out} --target=mipsel-unknown-linux-gnu -march=mips2 -mabi=32 PARENT_SCOPE)
  elseif(abi STREQUAL "n32")
    set(${out} --target=mips64el-unknown-linux-gnuabin32 -mabi=n32 -march=mips3 PARENT_SCOPE)
  else()
    message(FATAL_ERROR "MIPS ABI must be o32 or n32, not '${abi}'")
  endif()
endfunction()

function(zorv_mips_compile out)
  cmake_parse_arguments(ARG "" "ABI;TAG" "SOURCES;CFLAGS" ${ARGN})
  _zorv_mips_abi_flags(${ARG_ABI} abi_flags)
  if(NOT ARG_TAG)
    set(ARG_TAG ${ARG_ABI})
  endif()
  if(NOT ARG_CFLAGS)
    set(ARG_CFLAGS -O2)
  endif()
  set(objects)
  foreach(src IN LISTS ARG_SOURCES)
    get_filename_component(abs ${src} ABSOLUTE)
    get_filename_component(stem ${src} NAME)
    set(obj ${CMAKE_CURRENT_BINARY_DIR}/mips-obj/${ARG_TAG}/${stem}.o)
    add_custom_command(OUTPUT ${obj}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/mips-obj/${ARG_TAG}
      COMMAND ${ZORV_MIPS_CLANG} ${abi_flags} ${ZORV_MIPS_COMMON_FLAGS} ${ARG_CFLAGS} -MD -MF ${obj}.d -c ${abs} -o ${obj}
      DEPENDS ${abs}
      DEPFILE ${obj}.d
      COMMENT "MIPS ${ARG_ABI}: ${stem}"
      VERBATIM)
    list(APPEND objects ${obj})
  endforeach()
  set(${out} ${objects} PARENT_SCOPE)
endfunction()

function(zorv_mips_link name)
  cmake_parse_arguments(ARG "BINARY" "ABI;LINKER_SCRIPT;LOAD_ADDRESS" "OBJECTS" ${ARGN})
  get_filename_component(script ${ARG_LINKER_SCRIPT} ABSOLUTE)
  set(elf ${CMAKE_CURRENT_BINARY_DIR}/${name}.elf)
  set(bin ${CMAKE_CURRENT_BINARY_DIR}/${name}.bin)
  set(link_flags -T ${script} --no-relax -nostdlib)
  if(ARG_LOAD_ADDRESS)
    list(APPEND link_flags --defsym=ZORV_LOAD_ADDRESS=${ARG_LOAD_ADDRESS})
  endif()
  set(outputs ${elf})
  set(commands COMMAND ${ZORV_MIPS_LLD} ${link_flags} ${ARG_OBJECTS} -o ${elf})
  if(ARG_BINARY)
    list(APPEND outputs ${bin})
    list(APPEND commands COMMAND ${ZORV_MIPS_OBJCOPY} -O binary ${elf} ${bin})
  endif()
  add_custom_command(OUTPUT ${outputs} ${commands}
    DEPENDS ${ARG_OBJECTS} ${script}
    COMMENT "MIPS link: ${name}"
    VERBATIM)
  add_custom_target(${name} DEPENDS ${outputs})
  set(${name}_ELF ${elf} PARENT_SCOPE)
  set(${name}_BIN ${bin} PARENT_SCOPE)
endfunction()

function(zorv_add_mips_program name)
  cmake_parse_arguments(ARG "" "ABI;LINKER_SCRIPT;LOAD_ADDRESS" "SOURCES;CFLAGS" ${ARGN})
  zorv_mips_compile(objects ABI ${ARG_ABI} TAG ${name} SOURCES ${ARG_SOURCES} CFLAGS ${ARG_CFLAGS})
  zorv_mips_link(${name} BINARY ABI ${ARG_ABI} OBJECTS ${objects} LINKER_SCRIPT ${ARG_LINKER_SCRIPT}
    LOAD_ADDRESS ${ARG_LOAD_ADDRESS})
  set(${name}_ELF ${${name}_ELF} PARENT_SCOPE)
  set(${name}_BIN ${${name}_BIN} PARENT_SCOPE)
endfunction()
