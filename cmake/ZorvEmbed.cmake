# zorv_embed(<target> NAME <symbol> FILES <file>... [BASE_DIR <folder>])
# Packs the files at build time (again whenever one changes, or the packer does) into a
# generated source added to <target>. Each file becomes a zlib stream with its stored and
# inflated sizes, named by its path relative to BASE_DIR (default: the calling folder).
# The generated header "<symbol>.h" (on <target>'s include path) declares
#   extern const SEmbeddedSet <symbol>;                 // lookup: Embedded_Find(<symbol>, "name")
#   extern const SEmbeddedFile <symbol>_<path>;         // each file, other characters as '_'
# (base/embedded.h). The packer is tools/zorv_pack, built first as a host program.
function(zorv_embed target)
  cmake_parse_arguments(ARG "" "NAME;BASE_DIR" "FILES" ${ARGN})
  if(NOT ARG_NAME MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
    message(FATAL_ERROR "zorv_embed(${target}): NAME must be a C++ identifier")
  endif()
  if(NOT ARG_FILES)
    message(FATAL_ERROR "zorv_embed(${target}): no FILES")
  endif()
  if(NOT ARG_BASE_DIR)
    set(ARG_BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  set(files "")
  foreach(file IN LISTS ARG_FILES)
    get_filename_component(abs ${file} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND files ${abs})
  endforeach()
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/zorv_embed/${target})
  set(cpp ${out_dir}/${ARG_NAME}.cpp)
  set(header ${out_dir}/${ARG_NAME}.h)
  file(MAKE_DIRECTORY ${out_dir})
  add_custom_command(
    OUTPUT ${cpp} ${header}
    COMMAND zorv_pack --name ${ARG_NAME} --base ${ARG_BASE_DIR} --cpp ${cpp} --header ${header} ${files}
    DEPENDS zorv_pack ${files}
    COMMENT "Packing ${ARG_NAME} for ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${cpp} ${header})
  target_include_directories(${target} PUBLIC ${out_dir})
endfunction()
