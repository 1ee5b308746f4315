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
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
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
  if(NOT T_TIMEOUT)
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
