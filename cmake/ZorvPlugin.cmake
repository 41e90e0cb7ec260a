# zorv_add_plugin(<Name> SOURCES ... [LIBS ...])
# Makes Plugins/<Name>.so: a MODULE library with hidden visibility whose only exports are the two
# plug-in entry points, and which finds libzorv_platform.so one folder up through its RUNPATH.
function(zorv_add_plugin name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} MODULE ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${ZORV_PLUGIN_DIR}
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    BUILD_RPATH "$ORIGIN;$ORIGIN/.."
    INSTALL_RPATH "$ORIGIN;$ORIGIN/.."
    LINK_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/plugin_exports.map)
  target_link_options(${name} PRIVATE
    "LINKER:--version-script=${CMAKE_SOURCE_DIR}/cmake/plugin_exports.map"
    "LINKER:--enable-new-dtags")
  # Every symbol must resolve at link time, except under sanitizers: clang leaves the sanitizer
  # runtime out of shared libraries, and the program that loads them brings it.
  if(NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
    target_link_options(${name} PRIVATE "LINKER:--no-undefined")
  endif()
  target_link_libraries(${name} PRIVATE zorv_plugin_api ${ARG_LIBS})
endfunction()

# zorv_add_test_plugin(<Name> SOURCES ... [LIBS ...] [DIR <folder>])
# A plug-in used only by tests; it goes to the tests' own plug-in folder so the program's
# Plugins/ holds only deliverables.
function(zorv_add_test_plugin name)
  cmake_parse_arguments(ARG "" "DIR" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_DIR)
    set(ARG_DIR ${ZORV_TEST_BIN_DIR}/Plugins)
  endif()
  zorv_add_plugin(${name} SOURCES ${ARG_SOURCES} LIBS ${ARG_LIBS})
  set_target_properties(${name} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${ARG_DIR}
    BUILD_RPATH "$ORIGIN;$ORIGIN/..;${ZORV_BIN_DIR}")
endfunction()
