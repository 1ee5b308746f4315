# Shared build helpers: warnings, sanitizers, and the functions every folder uses to
# declare its libraries, programs, tests, fuzzers and benchmarks.

find_package(Threads REQUIRED)

add_library(tolvan_warnings INTERFACE)
target_compile_options(tolvan_warnings INTERFACE -Wall -Wextra)

if(TOLVAN_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(TOLVAN_FUZZ)
  set(TOLVAN_TESTS OFF)
  set(TOLVAN_BENCH OFF)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

if(TOLVAN_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(TOLVAN_BENCH)
  find_package(benchmark REQUIRED)
endif()

# Programs land side by side in the program folder.
set(TOLVAN_INSTALL_DIR "." CACHE STRING "Program folder below the install prefix")

# tolvan_program(NAME SOURCES... LIBS ...): a deliverable program.
function(tolvan_program name)
  cmake_parse_arguments(P "" "" "SOURCES;LIBS" ${ARGN})
  if(TOLVAN_FUZZ)
    return()
  endif()
  add_executable(${name} ${P_SOURCES})
  target_link_libraries(${name} PRIVATE ${P_LIBS} tolvan_warnings)
  # Installed, a program finds the libraries of the system (the plug-in boundary's
  # allocator) in its own folder and nowhere else.
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin
                        INSTALL_RPATH "\$ORIGIN")
  install(TARGETS ${name} RUNTIME DESTINATION ${TOLVAN_INSTALL_DIR})
endfunction()

# tolvan_test(NAME SOURCES... LIBS ... [LABELS ...]): one GoogleTest executable, its cases
# registered with ctest one by one.
function(tolvan_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT TOLVAN_TESTS)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main
                        tolvan_warnings)
  if(NOT T_TIMEOUT OR T_TIMEOUT STREQUAL "")
    set(T_TIMEOUT 300)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}")
endfunction()

# tolvan_fuzzer(NAME SOURCES... LIBS ... [CORPUS dir]): a libFuzzer target, built only in the
# clang fuzz build. The corpus folder seeds the bounded run of scripts/test.
function(tolvan_fuzzer name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(NOT TOLVAN_FUZZ)
    return()
  endif()
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  if(F_CORPUS)
    file(APPEND ${CMAKE_BINARY_DIR}/fuzz/targets.txt "${name} ${F_CORPUS}\n")
  else()
    file(APPEND ${CMAKE_BINARY_DIR}/fuzz/targets.txt "${name} -\n")
  endif()
endfunction()

if(TOLVAN_FUZZ)
  file(REMOVE ${CMAKE_BINARY_DIR}/fuzz/targets.txt)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  file(TOUCH ${CMAKE_BINARY_DIR}/fuzz/targets.txt)
endif()

# tolvan_benchmark(NAME SOURCES... LIBS ...): a Google Benchmark executable under bench/.
function(tolvan_benchmark name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT TOLVAN_BENCH)
    return()
  endif()
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark tolvan_warnings)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

# tolvan_folder_library(NAME [LIBS ...] [TEST_LIBS ...]): the library of one folder.
# Every *.cpp of the folder is a source, except *_test.cpp (all gathered into NAME_test)
# and *_fuzz.cpp (each its own libFuzzer target, seeded from fuzz_corpus/<stem>/ when that
# folder exists). New files join the build without editing any CMakeLists.
function(tolvan_folder_library name)
  cmake_parse_arguments(L "" "TIMEOUT" "LIBS;TEST_LIBS;LABELS" ${ARGN})
  file(GLOB all_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(sources "")
  set(tests "")
  set(fuzzers "")
  foreach(f ${all_sources})
    if(f MATCHES "_test\\.cpp$")
      list(APPEND tests ${f})
    elseif(f MATCHES "_fuzz\\.cpp$")
      list(APPEND fuzzers ${f})
    else()
      list(APPEND sources ${f})
    endif()
  endforeach()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${L_LIBS} Threads::Threads PRIVATE tolvan_warnings)
  else()
    # A folder with headers only (or none yet) is still a library others can link.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${L_LIBS} Threads::Threads)
  endif()
  if(tests)
    tolvan_test(${name}_test SOURCES ${tests} LIBS ${name} ${L_TEST_LIBS}
                TIMEOUT "${L_TIMEOUT}" LABELS "${L_LABELS}")
  endif()
  foreach(f ${fuzzers})
    get_filename_component(stem ${f} NAME_WE)
    set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_corpus/${stem})
    if(EXISTS ${corpus})
      tolvan_fuzzer(${stem} SOURCES ${f} LIBS ${name} CORPUS ${corpus})
    else()
      tolvan_fuzzer(${stem} SOURCES ${f} LIBS ${name})
    endif()
  endforeach()
endfunction()

# tolvan_subfolders(): adds every direct subfolder that has a CMakeLists.txt, so that
# subsystems with several parts (driver/, service/, bench/) grow without shared edits.
macro(tolvan_subfolders)
  file(GLOB _children LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(_child ${_children})
    if(IS_DIRECTORY ${_child} AND EXISTS ${_child}/CMakeLists.txt)
      add_subdirectory(${_child})
    endif()
  endforeach()
endmacro()

# The system's one version string, generated from the project version into a header that
# common/program_version.h reads (so every program prints the same --version).
configure_file(${PROJECT_SOURCE_DIR}/cmake/version.h.in
               ${CMAKE_BINARY_DIR}/generated/tolvan/version.h @ONLY)
