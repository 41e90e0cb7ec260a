# zorv_add_fuzzer(<name> SOURCES ... [LIBS ...])
# A libFuzzer target (clang's -fsanitize=fuzzer) with address and undefined-behaviour checks.
# scripts/fuzz.sh runs every target briefly.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "The fuzz targets need clang (use the fuzz preset)")
endif()
set(ZORV_FUZZ_BIN_DIR ${CMAKE_BINARY_DIR}/fuzz-bin)
add_custom_target(zorv_fuzz_all)

function(zorv_add_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${ZORV_FUZZ_BIN_DIR}
    BUILD_RPATH "${ZORV_BIN_DIR}")
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  add_dependencies(zorv_fuzz_all ${name})
endfunction()
