# The layer rule of src/: a library never includes a header of a library
# above it. Run as a script:
#   cmake -DSRC=<src folder> "-DLAYERS=port;platform;...;shell" -P CheckLayers.cmake
# LAYERS is the folder list of src/CMakeLists.txt, lowest first. Every
# `#include "<folder>/..."` of src/<folder>/ is checked against it; the last
# layer (the shell) may include everything. Includes of the exceptions below
# are reported as known; an exception that no longer occurs is an error too,
# so that the list (and docs/architecture.md, which names it) stays true.

cmake_minimum_required(VERSION 3.25)

if(NOT SRC OR NOT LAYERS)
  message(FATAL_ERROR "CheckLayers.cmake needs -DSRC=<folder> and -DLAYERS=<folders, lowest first>")
endif()

# "<file below src/>|<included header>": upward includes that remain until the
# layer below gets a seam or the service moves (see docs/architecture.md).
set(KNOWN_EXCEPTIONS)

get_filename_component(SRC "${SRC}" ABSOLUTE)
set(violations "")
set(seen_exceptions "")
list(LENGTH LAYERS layer_count)
foreach(layer IN LISTS LAYERS)
  list(FIND LAYERS ${layer} rank)
  file(GLOB_RECURSE files RELATIVE ${SRC} ${SRC}/${layer}/*.h ${SRC}/${layer}/*.cpp)
  list(SORT files)
  foreach(file IN LISTS files)
    file(STRINGS ${SRC}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"/]+/[^\"]*\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" header "${line}")
      string(REGEX REPLACE "/.*$" "" folder "${header}")
      list(FIND LAYERS ${folder} included_rank)
      if(included_rank GREATER rank)
        if("${file}|${header}" IN_LIST KNOWN_EXCEPTIONS)
          list(APPEND seen_exceptions "${file}|${header}")
          message(STATUS "known exception: src/${file} includes \"${header}\" (${folder} is above ${layer})")
        else()
          list(APPEND violations "src/${file} includes \"${header}\": ${folder} is above ${layer}")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()

foreach(exception IN LISTS KNOWN_EXCEPTIONS)
  if(NOT exception IN_LIST seen_exceptions)
    list(APPEND violations "the known exception \"${exception}\" no longer occurs: take it off the list")
  endif()
endforeach()

if(violations)
  list(JOIN violations "\n  " text)
  message(FATAL_ERROR "Layer rule broken (a library includes a header of a library above it):\n  ${text}")
endif()
message(STATUS "layers: every include of src/ runs down or across (${layer_count} layers)")
