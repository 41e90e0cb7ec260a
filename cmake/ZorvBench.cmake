# zorv_add_bench(<name> SOURCES ... [LIBS ...])
# A Google Benchmark program; every one lands in bench-bin/, which scripts/bench.sh runs.
find_package(benchmark REQUIRED)
set(ZORV_BENCH_BIN_DIR ${CMAKE_BINARY_DIR}/bench-bin)

function(zorv_add_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${ZORV_BENCH_BIN_DIR}
    BUILD_RPATH "${ZORV_BIN_DIR}")
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()
