# earcut.hpp (ear clipping with holes, header-only, ISC): taken from the pinned
# source distribution of its Python binding (cmake/pins.txt).
include(${CMAKE_CURRENT_LIST_DIR}/pinned.cmake)
tolvik_pinned_sources(earcut _root)
set(_inc ${_root}/include)
if(NOT EXISTS ${_inc}/mapbox/earcut.hpp)
  message(FATAL_ERROR "earcut: ${_root} does not hold include/mapbox/earcut.hpp")
endif()

add_library(tolvik_earcut INTERFACE)
target_include_directories(tolvik_earcut SYSTEM INTERFACE ${_inc})
get_filename_component(_from ${_root} NAME)
message(STATUS "earcut: header from ${_from}")
