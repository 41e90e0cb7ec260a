# zorv_add_test(<name> SOURCES ... [LIBS ...] [ENV ...])
# One GoogleTest program per subsystem; CTest lists each test case on its own.
# Headless by default: SDL's offscreen video and dummy audio drivers.
find_package(GTest REQUIRED)
include(GoogleTest)
enable_testing()

function(zorv_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${ZORV_TEST_BIN_DIR}
    BUILD_RPATH "${ZORV_BIN_DIR}")
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  # The variables reach each test through "cmake -E env" as its launcher: a list given to
  # gtest_discover_tests(PROPERTIES ENVIRONMENT ...) is split into separate arguments by the
  # script it writes, so only the first variable would arrive.
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR
    "${CMAKE_COMMAND};-E;env;SDL_VIDEODRIVER=offscreen;SDL_AUDIODRIVER=dummy;ZORV_BIN_DIR=${ZORV_BIN_DIR};ZORV_TEST_BIN_DIR=${ZORV_TEST_BIN_DIR};ZORV_SOURCE_DIR=${CMAKE_SOURCE_DIR};${ARG_ENV}")
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    WORKING_DIRECTORY ${ZORV_TEST_BIN_DIR}
    PROPERTIES
      TIMEOUT 300)
endfunction()
