# Clipper2: a system package wins; otherwise its C++ sources come from a pinned
# source distribution of a Python binding that ships them (cmake/pins.txt).
find_package(Clipper2 CONFIG QUIET)
if(TARGET Clipper2::Clipper2)
  add_library(tolvik_clipper2 ALIAS Clipper2::Clipper2)
  message(STATUS "Clipper2: system package")
  return()
endif()

include(${CMAKE_CURRENT_LIST_DIR}/pinned.cmake)
tolvik_pinned_sources(Clipper2 _root)
set(_src ${_root}/external/clipper2/CPP/Clipper2Lib)
if(NOT EXISTS ${_src}/src/clipper.engine.cpp)
  message(FATAL_ERROR "Clipper2: ${_root} does not hold the Clipper2 sources")
endif()

file(GLOB _clipper_sources ${_src}/src/*.cpp)
add_library(tolvik_clipper2 STATIC ${_clipper_sources})
target_include_directories(tolvik_clipper2 SYSTEM PUBLIC ${_src}/include)
target_compile_options(tolvik_clipper2 PRIVATE -w)
file(STRINGS ${_src}/include/clipper2/clipper.version.h _ver REGEX "CLIPPER2_VERSION =")
get_filename_component(_from ${_root} NAME)
message(STATUS "Clipper2: ${_ver} from ${_from}")
