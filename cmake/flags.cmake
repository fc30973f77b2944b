# Compiler flags shared by every target.
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

# Off for users, whose newer compilers may warn where ours does not; CI turns it
# on so a warning in the project's own code fails the build. Third-party
# targets never get these flags.
option(TOLVIK_WARNINGS_AS_ERRORS "Treat compiler warnings in the project's own code as errors" OFF)
function(tolvik_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(TOLVIK_WARNINGS_AS_ERRORS)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  # GCC 12 reports impossible overlaps inside libstdc++'s own string copies at
  # -O3 (GCC bug 105329); the warning says nothing about our code there.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
endfunction()

# A sanitizer build (make sanitize): "address" (with undefined) or "thread".
# It keeps the C++ runtime's allocator and links the runtime dynamically, so
# the sanitizer sees every allocation.
set(TOLVIK_SANITIZE "" CACHE STRING "Sanitizers to build with: address, thread or empty")
if(TOLVIK_SANITIZE STREQUAL "address")
  set(_tolvik_san address,undefined)
elseif(TOLVIK_SANITIZE STREQUAL "thread")
  set(_tolvik_san thread)
elseif(NOT TOLVIK_SANITIZE STREQUAL "")
  message(FATAL_ERROR "TOLVIK_SANITIZE must be address, thread or empty, not '${TOLVIK_SANITIZE}'")
endif()
if(_tolvik_san)
  add_compile_options(-fsanitize=${_tolvik_san} -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=${_tolvik_san})
  add_compile_definitions(TOLVIK_SANITIZE)
endif()
