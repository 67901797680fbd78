# The clang check of the test build: every source below a folder goes through
# clang's parser and semantic checks (no code is generated), with the flags
# the test build compiles it with. The fuzz build is the only clang build, and
# it is slow; this keeps a construct that only GCC accepts from going unseen.
# Run as a script:
#   cmake -DCOMMANDS=<compile_commands.json> -DCLANG=<clang++> -DFOLDER=<folder> -P ClangSyntax.cmake
# Warnings are shown but do not fail the check (the fuzz build does not make
# them errors either); an error does.

cmake_minimum_required(VERSION 3.25)

if(NOT COMMANDS OR NOT CLANG OR NOT FOLDER)
  message(FATAL_ERROR "ClangSyntax.cmake needs -DCOMMANDS=<compile_commands.json> -DCLANG=<clang++> -DFOLDER=<folder>")
endif()

get_filename_component(FOLDER "${FOLDER}" ABSOLUTE)
file(READ "${COMMANDS}" json)
string(JSON count LENGTH "${json}")
math(EXPR last "${count} - 1")
set(checked 0)
set(failed "")
set(seen "")
foreach(i RANGE ${last})
  string(JSON file GET "${json}" ${i} file)
  # Only the folder's own sources, each once.
  if(NOT file MATCHES "^${FOLDER}/[^/]+\\.cpp$" OR file IN_LIST seen)
    continue()
  endif()
  list(APPEND seen "${file}")
  string(JSON command GET "${json}" ${i} command)
  separate_arguments(args UNIX_COMMAND "${command}")
  list(POP_FRONT args)  # the compiler
  set(flags "")
  set(skip FALSE)
  foreach(a IN LISTS args)
    if(skip)
      set(skip FALSE)
    elseif(a STREQUAL "-o")
      set(skip TRUE)
    elseif(NOT a STREQUAL "-c" AND NOT a STREQUAL "-Werror" AND NOT a STREQUAL "${file}")
      list(APPEND flags "${a}")
    endif()
  endforeach()
  execute_process(COMMAND "${CLANG}" ${flags} -fsyntax-only "${file}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  math(EXPR checked "${checked} + 1")
  if(NOT status EQUAL 0)
    list(APPEND failed "${file}")
    message("${out}")
  endif()
endforeach()

if(checked EQUAL 0)
  message(FATAL_ERROR "No source of ${FOLDER} in ${COMMANDS}")
endif()
if(failed)
  list(LENGTH failed n)
  message(FATAL_ERROR "clang refuses ${n} of ${checked} sources of ${FOLDER}: ${failed}")
endif()
message("clang accepts all ${checked} sources of ${FOLDER}")
