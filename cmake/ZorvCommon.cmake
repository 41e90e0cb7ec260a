# Compiler settings shared by every target of the project.

if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_options(-Wall -Wextra -Wno-unused-parameter)
endif()

include(CheckCXXSourceCompiles)

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)

# Little-endian hosts only: records crossing the plug-in boundary and every stored format
# are laid out little-endian.
if(CMAKE_CXX_BYTE_ORDER STREQUAL "BIG_ENDIAN")
  message(FATAL_ERROR "Zorvane needs a little-endian host")
endif()

if(ZORV_LOCK_RANK_CHECK OR CMAKE_BUILD_TYPE STREQUAL "Debug")
  add_compile_definitions(ZORV_LOCK_RANK_CHECK=1)
endif()
