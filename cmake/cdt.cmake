# CDT (constrained Delaunay triangulation, header-only): a system package wins;
# otherwise its headers come from a pinned source distribution of a Python
# binding that ships them (cmake/pins.txt).
find_package(CDT CONFIG QUIET)
if(TARGET CDT::CDT)
  add_library(tolvik_cdt INTERFACE)
  target_link_libraries(tolvik_cdt INTERFACE CDT::CDT)
  message(STATUS "CDT: system package")
  return()
endif()

include(${CMAKE_CURRENT_LIST_DIR}/pinned.cmake)
tolvik_pinned_sources(CDT _root)
set(_inc ${_root}/CDT/CDT/include)
if(NOT EXISTS ${_inc}/CDT.h)
  message(FATAL_ERROR "CDT: ${_root} does not hold the CDT headers")
endif()

add_library(tolvik_cdt INTERFACE)
target_include_directories(tolvik_cdt SYSTEM INTERFACE ${_inc})
get_filename_component(_from ${_root} NAME)
message(STATUS "CDT: headers from ${_from}")
