# zorv_mips_kernel_set(<target> PREFIX <name prefix> TAG <tag> [CFLAGS ...])
# Builds every test kernel twice from the same objects: as a Linux n32 program at 0x00400000 for
# the outside emulator (<prefix>_<kernel>_host) and as a raw image at 0x80001000 with a bare stub
# for the test board (<prefix>_<kernel>_bare), in the caller's binary folder. <target> is a custom
# target that depends on all of them. The tests and the benchmark share this one rule.
#
# zorv_mips_fpu_kernel(<target> PREFIX <name prefix> TAG <tag> [CFLAGS ...])
# The floating-point kernel, the same two ways (<prefix>_fpu_host, <prefix>_fpu_bare). It is
# hard-float throughout, stubs included: it never links with the soft-float objects.
include(ZorvMips)
set(ZORV_MIPS_KERNEL_DIR ${CMAKE_CURRENT_LIST_DIR})

function(zorv_mips_kernel_set target)
  cmake_parse_arguments(ARG "" "PREFIX;TAG" "CFLAGS" ${ARGN})
  set(dir ${ZORV_MIPS_KERNEL_DIR})
  zorv_mips_compile(common ABI n32 TAG ${ARG_TAG} SOURCES ${dir}/libc.c CFLAGS ${ARG_CFLAGS})
  zorv_mips_compile(host_stub ABI n32 TAG ${ARG_TAG} SOURCES ${dir}/host_stub.S)
  zorv_mips_compile(bare_stub ABI n32 TAG ${ARG_TAG} SOURCES ${dir}/bare_stub.S)
  set(targets)
  foreach(kernel lcg crc sort arith64 likely)
    if(EXISTS ${dir}/${kernel}.c)
      set(src ${dir}/${kernel}.c)
    else()
      set(src ${dir}/${kernel}.S)
    endif()
    zorv_mips_compile(objects ABI n32 TAG ${ARG_TAG} SOURCES ${src} CFLAGS ${ARG_CFLAGS})
    zorv_mips_link(${ARG_PREFIX}_${kernel}_host ABI n32 OBJECTS ${host_stub} ${objects} ${common}
      LINKER_SCRIPT ${dir}/guest.ld LOAD_ADDRESS 0x00400000)
    zorv_mips_link(${ARG_PREFIX}_${kernel}_bare BINARY ABI n32 OBJECTS ${bare_stub} ${objects} ${common}
      LINKER_SCRIPT ${dir}/guest.ld LOAD_ADDRESS 0x80001000)
    list(APPEND targets ${ARG_PREFIX}_${kernel}_host ${ARG_PREFIX}_${kernel}_bare)
  endforeach()
  add_custom_target(${target} DEPENDS ${targets})
endfunction()

function(zorv_mips_fpu_kernel target)
  cmake_parse_arguments(ARG "" "PREFIX;TAG" "CFLAGS" ${ARGN})
  set(dir ${ZORV_MIPS_KERNEL_DIR})
  set(flags -O2 -mhard-float ${ARG_CFLAGS})
  zorv_mips_compile(host_stub ABI n32 TAG ${ARG_TAG}-fpu SOURCES ${dir}/host_stub.S CFLAGS ${flags})
  zorv_mips_compile(bare_stub ABI n32 TAG ${ARG_TAG}-fpu SOURCES ${dir}/bare_stub.S CFLAGS ${flags})
  zorv_mips_compile(objects ABI n32 TAG ${ARG_TAG}-fpu SOURCES ${dir}/fpu.S CFLAGS ${flags})
  zorv_mips_link(${ARG_PREFIX}_fpu_host ABI n32 OBJECTS ${host_stub} ${objects}
    LINKER_SCRIPT ${dir}/guest.ld LOAD_ADDRESS 0x00400000)
  zorv_mips_link(${ARG_PREFIX}_fpu_bare BINARY ABI n32 OBJECTS ${bare_stub} ${objects}
    LINKER_SCRIPT ${dir}/guest.ld LOAD_ADDRESS 0x80001000)
  add_custom_target(${target} DEPENDS ${ARG_PREFIX}_fpu_host ${ARG_PREFIX}_fpu_bare)
endfunction()

# Precompiled blocks for a set of kernels: the interpreter lists the runs each bare kernel
# executes, the generator turns them into C++. Appends the generated sources to <out_var>.
#   zorv_mips_kernel_blocks(<out_var> DIR <dir of the bare images> PREFIX <image prefix> SYMBOL <symbol prefix>)
function(zorv_mips_kernel_blocks out_var)
  cmake_parse_arguments(ARG "" "DIR;PREFIX;SYMBOL" "" ${ARGN})
  set(sources)
  foreach(kernel lcg crc sort arith64 likely fpu)
    set(bin ${ARG_DIR}/${ARG_PREFIX}_${kernel}_bare.bin)
    set(runs ${CMAKE_CURRENT_BINARY_DIR}/blocks/${kernel}_runs.txt)
    set(cpp ${CMAKE_CURRENT_BINARY_DIR}/blocks/${kernel}_blocks.cpp)
    set(fr "")
    if(kernel STREQUAL "fpu")
      set(fr fr)
    endif()
    add_custom_command(OUTPUT ${runs}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/blocks
      COMMAND zorv_mips_runlist ${bin} ${fr} > ${runs}
      DEPENDS zorv_mips_runlist ${bin}
      COMMENT "MIPS runs of ${ARG_PREFIX} ${kernel}"
      VERBATIM)
    add_custom_command(OUTPUT ${cpp}
      COMMAND zorv_mips_blockgen_tool --image ${bin} --base 1000 --runs ${runs} --name ${ARG_SYMBOL}_${kernel} --out ${cpp}
      DEPENDS zorv_mips_blockgen_tool ${runs} ${bin}
      COMMENT "MIPS blocks of ${ARG_PREFIX} ${kernel}"
      VERBATIM)
    list(APPEND sources ${cpp})
  endforeach()
  set(${out_var} ${${out_var}} ${sources} PARENT_SCOPE)
endfunction()
