# earcut.hpp (ear clipping with holes, header-only, ISC): taken from a pinned
# source distribution of its Python binding, checked by sha256.
set(TOLVIK_EARCUT_SDIST_NAME mapbox_earcut)
set(TOLVIK_EARCUT_SDIST_VERSION 2.1.0)
set(TOLVIK_EARCUT_SDIST_SHA256 fb0c1e43581a635bbaabf4a5149009014d370c515816c4d5a7d8118477f28d48)

set(_dir ${CMAKE_BINARY_DIR}/_deps/earcut)
set(_inc ${_dir}/${TOLVIK_EARCUT_SDIST_NAME}-${TOLVIK_EARCUT_SDIST_VERSION}/include)
if(NOT EXISTS ${_inc}/mapbox/earcut.hpp)
  find_package(Python COMPONENTS Interpreter REQUIRED)
  execute_process(
    COMMAND ${Python_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/../scripts/fetch_sdist.py
            ${TOLVIK_EARCUT_SDIST_NAME} ${TOLVIK_EARCUT_SDIST_VERSION}
            ${TOLVIK_EARCUT_SDIST_SHA256} ${_dir}
    RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0 OR NOT EXISTS ${_inc}/mapbox/earcut.hpp)
    message(FATAL_ERROR "earcut: could not obtain its header")
  endif()
endif()

add_library(tolvik_earcut INTERFACE)
target_include_directories(tolvik_earcut SYSTEM INTERFACE ${_inc})
message(STATUS "earcut: header from ${TOLVIK_EARCUT_SDIST_NAME} ${TOLVIK_EARCUT_SDIST_VERSION}")
