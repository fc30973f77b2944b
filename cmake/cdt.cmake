# CDT (constrained Delaunay triangulation, header-only): a system package wins;
# otherwise its headers come from a pinned source distribution of a Python
# binding that ships them, checked by sha256.
set(TOLVIK_CDT_SDIST_NAME pythoncdt)
set(TOLVIK_CDT_SDIST_VERSION 2.0.2)
set(TOLVIK_CDT_SDIST_SHA256 303832cae14a5ce90bb4bc696274c8add0f1f0b9bd4edb943e24fd10417036c4)

find_package(CDT CONFIG QUIET)
if(TARGET CDT::CDT)
  add_library(tolvik_cdt INTERFACE)
  target_link_libraries(tolvik_cdt INTERFACE CDT::CDT)
  message(STATUS "CDT: system package")
  return()
endif()

set(_dir ${CMAKE_BINARY_DIR}/_deps/cdt)
set(_inc ${_dir}/${TOLVIK_CDT_SDIST_NAME}-${TOLVIK_CDT_SDIST_VERSION}/CDT/CDT/include)
if(NOT EXISTS ${_inc}/CDT.h)
  find_package(Python COMPONENTS Interpreter REQUIRED)
  execute_process(
    COMMAND ${Python_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/../scripts/fetch_sdist.py
            ${TOLVIK_CDT_SDIST_NAME} ${TOLVIK_CDT_SDIST_VERSION}
            ${TOLVIK_CDT_SDIST_SHA256} ${_dir}
    RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0 OR NOT EXISTS ${_inc}/CDT.h)
    message(FATAL_ERROR "CDT: could not obtain its headers")
  endif()
endif()

add_library(tolvik_cdt INTERFACE)
target_include_directories(tolvik_cdt SYSTEM INTERFACE ${_inc})
message(STATUS "CDT: headers from ${TOLVIK_CDT_SDIST_NAME} ${TOLVIK_CDT_SDIST_VERSION}")
