# Shared compile settings and the helpers that every folder uses.

if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE Release CACHE STRING "" FORCE)
endif()

find_program(KOVA_CCACHE ccache)
if(KOVA_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${KOVA_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${KOVA_CCACHE})
endif()

find_package(Threads REQUIRED)

# Determinism: SSE arithmetic only, no contraction into fused multiply-adds,
# no fast-math. Non-PIE code so static data lies below 4 GB (32-bit addresses).
add_compile_options(-ffp-contract=off -fno-fast-math -fno-pie)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
  add_compile_options(-msse2 -mfpmath=sse)
endif()
add_link_options(-no-pie)
set(CMAKE_POSITION_INDEPENDENT_CODE OFF)

add_compile_options(-Wall -Wextra)
if(KOVA_WERROR)
  add_compile_options(-Werror)
endif()

if(KOVA_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(KOVA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# kova_library(<name> [DEPS ...]): the library of src/<name>, from every .cpp in
# its folder (files ending in _main.cpp are program entries, not library code).
# A folder without sources yet is an interface library, so dependents link it.
function(kova_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "_main\\.cpp$")
  if(srcs)
    add_library(kova_${name} STATIC ${srcs})
    target_include_directories(kova_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(kova_${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(kova_${name} INTERFACE)
    target_include_directories(kova_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(kova_${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# The environment every test runs in: no display, no sound card.
# Mesa's llvmpipe draws on the calling thread (LP_NUM_THREADS=0): no rasteriser
# threads are left running at exit for the leak checker to stop.
# The address sanitizer's allocator keeps the memory it has freed rather than
# handing it back to the system every few seconds: a drawn match frees many
# small blocks a frame (the software renderer's own), and handing them back
# was one page range at a time, each a system call that flushes every core's
# address cache: 12 to 19 % of a drawn run's CPU time (docs/profile.md).
# Checking is the same; a run holds about a fifth more memory.
set(KOVA_TEST_ENV "SDL_VIDEODRIVER=offscreen;SDL_AUDIODRIVER=dummy;PRINT_CHANNEL=;PRINT_DEVICE=;LP_NUM_THREADS=0"
    "ASAN_OPTIONS=allocator_release_to_os_interval_ms=-1")

# kova_tests(<folder> [TIMEOUT <s>] DEPS ...): one GoogleTest program per
# tests/<folder>, from every *_test.cpp in it; each test may take TIMEOUT
# seconds (600 unless given).
function(kova_tests folder)
  cmake_parse_arguments(ARG "" "TIMEOUT" "DEPS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 600)
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*_fixture.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${folder}_tests ${srcs})
  target_link_libraries(${folder}_tests PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main)
  target_include_directories(${folder}_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  # The test sources themselves, most of a clean test build's compile time,
  # build with line tables only and without optimisation: a sanitizer's report
  # still names file and line, and the libraries and programs under test keep
  # the build type's own flags (docs/profile.md, "Build and test time").
  if(CMAKE_CXX_FLAGS_RELWITHDEBINFO MATCHES "-g( |$)" AND CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo")
    target_compile_options(${folder}_tests PRIVATE -g1 -O0)
  endif()
  # The discovered tests' environment and time limit are set by a file CTest
  # reads after the program's list of tests: the discovery's own PROPERTIES
  # hands its values on as one flat list of names and values, so each entry
  # of the environment after the first became a property name of its own
  # (the tests saw only the first variable).
  gtest_discover_tests(${folder}_tests
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60)
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${folder}_test_properties.cmake
       "if(${folder}_tests_TESTS)\n"
       "  set_tests_properties(\${${folder}_tests_TESTS} PROPERTIES ENVIRONMENT \"${KOVA_TEST_ENV}\" TIMEOUT ${ARG_TIMEOUT})\n"
       "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_CURRENT_BINARY_DIR}/${folder}_test_properties.cmake)
endfunction()

# kova_test_costs(<folder> <test> <seconds> ...): the COST of the named tests
# of tests/<folder>'s program (after kova_tests(<folder>)). CTest starts the
# costliest tests first; with no timings of an earlier run (a clean clone, as
# in CI) every test costs the same, and the slowest could start last and run on
# alone long after the rest. The tests are known only once CTest has run the
# program's discovery, so the costs are set by a file CTest reads after it. A
# name no source of the folder defines (a renamed test) is warned of.
function(kova_test_costs folder)
  set(lines "# The slow tests of ${folder}_tests and their usual seconds.\n")
  set(pairs ${ARGN})
  list(LENGTH pairs n)
  math(EXPR odd "${n} % 2")
  if(odd)
    message(FATAL_ERROR "kova_test_costs(${folder}): a test without its seconds")
  endif()
  file(GLOB srcs ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  set(text "")
  foreach(src ${srcs})
    file(READ ${src} body)
    string(APPEND text "${body}")
  endforeach()
  while(pairs)
    list(POP_FRONT pairs name cost)
    string(REPLACE "." ", " defined "${name})")
    string(FIND "${text}" "${defined}" at)
    if(at EQUAL -1)
      message(WARNING "kova_test_costs(${folder}): no test ${name} in tests/${folder}")
    endif()
    string(APPEND lines "set_tests_properties([==[${name}]==] PROPERTIES COST ${cost})\n")
  endwhile()
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${folder}_test_costs.cmake)
  file(WRITE ${file} "${lines}")
  # After gtest_discover_tests' own file, which adds the tests.
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()
