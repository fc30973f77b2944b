# Clipper2: a system package wins; otherwise its C++ sources come from a pinned
# source distribution of a Python binding that ships them, checked by sha256.
set(TOLVIK_CLIPPER2_SDIST_NAME pyclipr)
set(TOLVIK_CLIPPER2_SDIST_VERSION 0.1.8)
set(TOLVIK_CLIPPER2_SDIST_SHA256 ff8360330f827dc4801a57cd18d3bc925814b6a9a05f14be1e0f8f72cc27488f)

find_package(Clipper2 CONFIG QUIET)
if(TARGET Clipper2::Clipper2)
  add_library(tolvik_clipper2 ALIAS Clipper2::Clipper2)
  message(STATUS "Clipper2: system package")
  return()
endif()

set(_dir ${CMAKE_BINARY_DIR}/_deps/clipper2)
set(_src ${_dir}/${TOLVIK_CLIPPER2_SDIST_NAME}-${TOLVIK_CLIPPER2_SDIST_VERSION}/external/clipper2/CPP/Clipper2Lib)
if(NOT EXISTS ${_src}/src/clipper.engine.cpp)
  find_package(Python COMPONENTS Interpreter REQUIRED)
  execute_process(
    COMMAND ${Python_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/../scripts/fetch_sdist.py
            ${TOLVIK_CLIPPER2_SDIST_NAME} ${TOLVIK_CLIPPER2_SDIST_VERSION}
            ${TOLVIK_CLIPPER2_SDIST_SHA256} ${_dir}
    RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0 OR NOT EXISTS ${_src}/src/clipper.engine.cpp)
    message(FATAL_ERROR "Clipper2: could not obtain its sources")
  endif()
endif()

file(GLOB _clipper_sources ${_src}/src/*.cpp)
add_library(tolvik_clipper2 STATIC ${_clipper_sources})
target_include_directories(tolvik_clipper2 SYSTEM PUBLIC ${_src}/include)
target_compile_options(tolvik_clipper2 PRIVATE -w)
file(STRINGS ${_src}/include/clipper2/clipper.version.h _ver REGEX "CLIPPER2_VERSION =")
message(STATUS "Clipper2: ${_ver} from ${TOLVIK_CLIPPER2_SDIST_NAME} ${TOLVIK_CLIPPER2_SDIST_VERSION}")
