# Building i386 test programs with the GNU assembler and linker, twice from the same objects.
#
# zorv_i386_program(<name> SOURCES <.S files>)
#   Assembles each source (as --32) and links the objects twice:
#   - ${CMAKE_CURRENT_BINARY_DIR}/<name>.elf, a static Linux program whose zt_report writes to
#     standard output with int 0x80; it is run under qemu-i386 at build time and its output kept
#     as <name>.qemu.out;
#   - <name>.bin, a raw image loaded at 0x1000 whose zt_report calls host service 0 of the script
#     VM (pointer = the bytes, a = their count). Entry at the image's first byte: it calls zt_main
#     and returns.
#   Programs define zt_main and call zt_report(pointer, count) as cdecl functions. Sets <name>_BIN
#   and <name>_QEMU_OUT in the caller's scope; the target <name> builds both.

find_program(ZORV_I386_AS NAMES as REQUIRED)
find_program(ZORV_I386_LD NAMES ld REQUIRED)
find_program(ZORV_I386_OBJCOPY NAMES objcopy REQUIRED)
find_program(ZORV_QEMU_I386 NAMES qemu-i386 REQUIRED)
find_program(ZORV_I386_OBJDUMP NAMES objdump REQUIRED)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(ZORV_I386_ENV_DIR ${CMAKE_CURRENT_LIST_DIR}/i386)

function(_zorv_i386_assemble src out)
  get_filename_component(abs ${src} ABSOLUTE)
  get_filename_component(stem ${src} NAME)
  set(obj ${CMAKE_CURRENT_BINARY_DIR}/i386-obj/${stem}.o)
  add_custom_command(OUTPUT ${obj}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/i386-obj
    COMMAND ${ZORV_I386_AS} --32 -o ${obj} ${abs}
    DEPENDS ${abs}
    COMMENT "i386: ${stem}"
    VERBATIM)
  set(${out} ${obj} PARENT_SCOPE)
endfunction()

# Links the objects as <name>.elf (Linux) and <name>.bin (script VM image), optionally checks the
# image with the corpus check, and runs the Linux program under qemu-i386 into <name>.qemu.out.
function(_zorv_i386_link name check)
  set(objects ${ARGN})
  _zorv_i386_assemble(${ZORV_I386_ENV_DIR}/linux_env.S linux_env)
  _zorv_i386_assemble(${ZORV_I386_ENV_DIR}/vm_env.S vm_env)
  set(dir ${CMAKE_CURRENT_BINARY_DIR})
  set(check_command)
  if(check)
    set(check_command COMMAND ${Python3_EXECUTABLE} ${ZORV_I386_ENV_DIR}/check_i386_corpus.py ${ZORV_I386_OBJDUMP}
      ${dir}/${name}.vm.elf)
  endif()
  add_custom_command(OUTPUT ${dir}/${name}.elf
    COMMAND ${ZORV_I386_LD} -m elf_i386 -z noexecstack -static -e _start -o ${dir}/${name}.elf ${linux_env} ${objects}
    DEPENDS ${linux_env} ${objects}
    COMMENT "i386: link ${name}.elf"
    VERBATIM)
  add_custom_command(OUTPUT ${dir}/${name}.bin
    COMMAND ${ZORV_I386_LD} -m elf_i386 -z noexecstack --no-warn-rwx-segments -T ${ZORV_I386_ENV_DIR}/vm_image.ld -o ${dir}/${name}.vm.elf ${vm_env} ${objects}
    ${check_command}
    COMMAND ${ZORV_I386_OBJCOPY} -O binary ${dir}/${name}.vm.elf ${dir}/${name}.bin
    DEPENDS ${vm_env} ${objects} ${ZORV_I386_ENV_DIR}/vm_image.ld ${ZORV_I386_ENV_DIR}/check_i386_corpus.py
    COMMENT "i386: link ${name}.bin"
    VERBATIM)
  add_custom_command(OUTPUT ${dir}/${name}.qemu.out
    COMMAND ${ZORV_QEMU_I386} ${dir}/${name}.elf > ${dir}/${name}.qemu.out
    DEPENDS ${dir}/${name}.elf
    COMMENT "qemu-i386: ${name}"
    VERBATIM)
endfunction()

function(zorv_i386_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES" ${ARGN})
  set(objects)
  foreach(src IN LISTS ARG_SOURCES)
    _zorv_i386_assemble(${src} obj)
    list(APPEND objects ${obj})
  endforeach()
  _zorv_i386_link(${name} OFF ${objects})
  set(dir ${CMAKE_CURRENT_BINARY_DIR})
  add_custom_target(${name} ALL DEPENDS ${dir}/${name}.bin ${dir}/${name}.qemu.out)
  set(${name}_BIN ${dir}/${name}.bin PARENT_SCOPE)
  set(${name}_QEMU_OUT ${dir}/${name}.qemu.out PARENT_SCOPE)
endfunction()

find_program(ZORV_I386_CC NAMES gcc REQUIRED)
# Tuned for a later chip than the i486: i486 tuning loads 16-bit values with an operand-size
# prefixed MOV (the VM runs it as a 32-bit load, so the corpus check refuses it), which every
# double-to-integer cast emits around its control-word switch; generic tuning zero-extends instead.
set(ZORV_I386_CFLAGS -m32 -march=i486 -mtune=generic -mfpmath=387 -O2 -ffreestanding -fno-builtin -nostdlib -static -no-pie
  -fno-pic -fno-stack-protector -fcf-protection=none -fno-asynchronous-unwind-tables
  -fno-tree-loop-distribute-patterns -Wall -Werror)

# Extra arguments are compiler definitions; they also name the object.
function(_zorv_i386_compile src out)
  get_filename_component(abs ${src} ABSOLUTE)
  get_filename_component(stem ${src} NAME)
  set(defines)
  set(suffix)
  foreach(d IN LISTS ARGN)
    list(APPEND defines -D${d})
    string(MAKE_C_IDENTIFIER "${d}" id)
    string(APPEND suffix ".${id}")
  endforeach()
  set(obj ${CMAKE_CURRENT_BINARY_DIR}/i386-obj/${stem}${suffix}.o)
  add_custom_command(OUTPUT ${obj}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/i386-obj
    COMMAND ${ZORV_I386_CC} ${ZORV_I386_CFLAGS} ${defines} -I${ZORV_I386_ENV_DIR} -c -o ${obj} ${abs}
    DEPENDS ${abs} ${ZORV_I386_ENV_DIR}/zt_program.h
    COMMENT "i386 C: ${stem}"
    VERBATIM)
  set(${out} ${obj} PARENT_SCOPE)
endfunction()

function(zorv_i386_c_program name)
  cmake_parse_arguments(ARG "" "REPEAT" "SOURCES" ${ARGN})
  if(ARG_REPEAT)
    # A Linux build that runs kmain REPEAT times, for timing under qemu-i386 only.
    set(objects)
    foreach(src IN LISTS ARG_SOURCES)
      _zorv_i386_compile(${src} obj)
      list(APPEND objects ${obj})
    endforeach()
    _zorv_i386_compile(${ZORV_I386_ENV_DIR}/zt_runtime.c runtime ZT_REPEAT=${ARG_REPEAT})
    _zorv_i386_assemble(${ZORV_I386_ENV_DIR}/linux_env.S linux_env)
    set(elf ${CMAKE_CURRENT_BINARY_DIR}/${name}.elf)
    add_custom_command(OUTPUT ${elf}
      COMMAND ${ZORV_I386_LD} -m elf_i386 -z noexecstack -static -e _start -o ${elf} ${linux_env} ${objects} ${runtime}
      DEPENDS ${linux_env} ${objects} ${runtime}
      COMMENT "i386: link ${name}.elf"
      VERBATIM)
    add_custom_target(${name} ALL DEPENDS ${elf})
    return()
  endif()
  set(objects)
  set(abs_sources)
  foreach(src IN LISTS ARG_SOURCES)
    _zorv_i386_compile(${src} obj)
    list(APPEND objects ${obj})
    get_filename_component(abs ${src} ABSOLUTE)
    list(APPEND abs_sources ${abs})
  endforeach()
  _zorv_i386_compile(${ZORV_I386_ENV_DIR}/zt_runtime.c runtime)
  _zorv_i386_link(${name} ON ${objects} ${runtime})
  set(dir ${CMAKE_CURRENT_BINARY_DIR})
  add_custom_command(OUTPUT ${dir}/${name}.native.out
    COMMAND ${CMAKE_C_COMPILER} -O2 -I${ZORV_I386_ENV_DIR} -o ${dir}/${name}.native ${abs_sources} ${ZORV_I386_ENV_DIR}/zt_native_env.c
    COMMAND ${dir}/${name}.native > ${dir}/${name}.native.out
    DEPENDS ${abs_sources} ${ZORV_I386_ENV_DIR}/zt_native_env.c ${ZORV_I386_ENV_DIR}/zt_program.h
    COMMENT "native: ${name}"
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS ${dir}/${name}.bin ${dir}/${name}.qemu.out ${dir}/${name}.native.out)
  set(${name}_BIN ${dir}/${name}.bin PARENT_SCOPE)
  set(${name}_QEMU_OUT ${dir}/${name}.qemu.out PARENT_SCOPE)
  set(${name}_NATIVE_OUT ${dir}/${name}.native.out PARENT_SCOPE)
endfunction()

# zorv_script_module(<name> SOURCES <.S and .c files> [BASE hex] [ALIGN hex] [CONTAINER])
#   A script module for tests, from GNU assembly (as --32) and C (gcc -m32 -c with the flags
#   above, the linked code then passing the corpus check): linked with "ld -m elf_i386
#   --emit-relocs" at BASE (default 0x400000) and turned into <name>.zorvmod by tools/zorv_vmmodule
#   (and <name>.zorvcvm with CONTAINER). Sets <name>_IMAGE, <name>_ELF and, with CONTAINER,
#   <name>_CONTAINER in the caller's scope; the target <name> builds them.
set(ZORV_SCRIPT_MODULE_LD ${CMAKE_SOURCE_DIR}/tools/zorv_vmmodule/module.ld)
function(zorv_script_module name)
  cmake_parse_arguments(ARG "CONTAINER" "BASE;ALIGN" "SOURCES" ${ARGN})
  if(NOT ARG_BASE)
    set(ARG_BASE 0x400000)
  endif()
  if(NOT ARG_ALIGN)
    set(ARG_ALIGN 0x1000)
  endif()
  set(objects)
  set(has_c OFF)
  foreach(src IN LISTS ARG_SOURCES)
    if(src MATCHES "\\.c$")
      _zorv_i386_compile(${src} obj)
      set(has_c ON)
    else()
      _zorv_i386_assemble(${src} obj)
    endif()
    list(APPEND objects ${obj})
  endforeach()
  set(dir ${CMAKE_CURRENT_BINARY_DIR})
  set(check_command)
  if(has_c)
    set(check_command COMMAND ${Python3_EXECUTABLE} ${ZORV_I386_ENV_DIR}/check_i386_corpus.py ${ZORV_I386_OBJDUMP}
      ${dir}/${name}.module.elf)
  endif()
  set(outputs ${dir}/${name}.zorvmod)
  set(container_command)
  if(ARG_CONTAINER)
    list(APPEND outputs ${dir}/${name}.zorvcvm)
    set(container_command COMMAND zorv_vmmodule --base ${ARG_BASE} --align ${ARG_ALIGN} --container
      ${dir}/${name}.module.elf ${dir}/${name}.zorvcvm)
  endif()
  add_custom_command(OUTPUT ${outputs} ${dir}/${name}.module.elf
    COMMAND ${ZORV_I386_LD} -m elf_i386 -z noexecstack --no-warn-rwx-segments --emit-relocs -T ${ZORV_SCRIPT_MODULE_LD}
      --defsym=__zorv_base=${ARG_BASE} -o ${dir}/${name}.module.elf ${objects}
    ${check_command}
    COMMAND zorv_vmmodule --base ${ARG_BASE} --align ${ARG_ALIGN} ${dir}/${name}.module.elf ${dir}/${name}.zorvmod
    ${container_command}
    DEPENDS ${objects} ${ZORV_SCRIPT_MODULE_LD} zorv_vmmodule
    COMMENT "script module: ${name}"
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS ${outputs})
  set(${name}_IMAGE ${dir}/${name}.zorvmod PARENT_SCOPE)
  set(${name}_ELF ${dir}/${name}.module.elf PARENT_SCOPE)
  if(ARG_CONTAINER)
    set(${name}_CONTAINER ${dir}/${name}.zorvcvm PARENT_SCOPE)
  endif()
endfunction()
