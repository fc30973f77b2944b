# Pinned third-party sources (cmake/pins.txt): found locally or fetched, checked
# by sha256 and unpacked into the build tree by scripts/fetch_sdist.py.
set(TOLVIK_THIRD_PARTY_DIR "" CACHE PATH
    "Directory holding the pinned source archives, for builds without network (default: $ENV{TOLVIK_THIRD_PARTY_DIR})")

# Sets `out` to the unpacked root of the sources that `provides` names in pins.txt.
function(tolvik_pinned_sources provides out)
  string(TOLOWER ${provides} _dir)
  execute_process(
    COMMAND ${Python_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/fetch_sdist.py
            --local "${TOLVIK_THIRD_PARTY_DIR}" ${provides} ${CMAKE_BINARY_DIR}/_deps/${_dir}
    RESULT_VARIABLE _rc OUTPUT_VARIABLE _root ERROR_VARIABLE _err OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "${provides}: could not obtain its sources.\n${_err}")
  endif()
  set(${out} ${_root} PARENT_SCOPE)
endfunction()
