# zorv_add_test(<name> [PREFIX <text>] SOURCES ... [LIBS ...] [ENV ...])
# One GoogleTest program per subsystem; CTest lists each test case on its own, its name after
# PREFIX (for a second program built from the same test sources).
# Headless by default: SDL's offscreen video and dummy audio drivers.
find_package(GTest REQUIRED)
include(GoogleTest)
enable_testing()

# What the sanitized builds' runtimes read (the others ignore it), for every test and every program
# a test starts: leaks inside the system libraries listed in the suppression file are not ours to
# free, and an undefined-behaviour report stops the program with its stack so that the test fails.
set(ZORV_TEST_SANITIZER_ENV
  "ASAN_OPTIONS=detect_leaks=1:halt_on_error=1"
  "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/testing/sanitizers/lsan_system_libraries.supp:print_suppressions=0"
  "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1")
# The same for the tests that run the whole program on an X server, without the leak check at exit:
# the sanitizer runtime's leak check stops every thread through a tracer that now and then crashes
# on its own ("Tracer caught signal 11") in a program holding the GL driver's threads, which fails
# a test whose program did nothing wrong. Address and undefined-behaviour errors still stop the
# program; leaks of our own code are still checked by the unit suites, which run the same code.
set(ZORV_TEST_PROGRAM_SANITIZER_ENV ${ZORV_TEST_SANITIZER_ENV})
list(TRANSFORM ZORV_TEST_PROGRAM_SANITIZER_ENV REPLACE "detect_leaks=1" "detect_leaks=0")

# Tests that need an X server start one of their own through tests/shell/xvfb_session.sh
# (left out where it cannot run).
find_program(ZORV_XVFB Xvfb)
find_program(ZORV_XAUTH xauth)
find_program(ZORV_MCOOKIE mcookie)
find_program(ZORV_XDPYINFO xdpyinfo)
if(ZORV_XVFB AND ZORV_XAUTH AND ZORV_MCOOKIE AND ZORV_XDPYINFO)
  set(ZORV_XVFB_SESSION ${CMAKE_SOURCE_DIR}/tests/shell/xvfb_session.sh)
endif()

function(zorv_add_test name)
  cmake_parse_arguments(ARG "" "PREFIX" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${ZORV_TEST_BIN_DIR}
    BUILD_RPATH "${ZORV_BIN_DIR}")
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  # The variables reach each test through "cmake -E env" as its launcher: a list given to
  # gtest_discover_tests(PROPERTIES ENVIRONMENT ...) is split into separate arguments by the
  # script it writes, so only the first variable would arrive.
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR
    "${CMAKE_COMMAND};-E;env;SDL_VIDEODRIVER=offscreen;SDL_AUDIODRIVER=dummy;ZORV_BIN_DIR=${ZORV_BIN_DIR};ZORV_TEST_BIN_DIR=${ZORV_TEST_BIN_DIR};ZORV_SOURCE_DIR=${CMAKE_SOURCE_DIR};${ZORV_TEST_SANITIZER_ENV};${ARG_ENV}")
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    TEST_PREFIX "${ARG_PREFIX}"
    DISCOVERY_TIMEOUT 60
    WORKING_DIRECTORY ${ZORV_TEST_BIN_DIR}
    PROPERTIES
      TIMEOUT 300)
endfunction()
