# Shared helpers for the subsystem build files.

set(ZEL_TEST_DIR ${CMAKE_BINARY_DIR}/tests)
add_custom_target(zel_fuzzers)

include(GoogleTest)

# The test programs share one precompiled GoogleTest/GoogleMock header, made
# with the entry of the grouped programs (below). It is made without the
# test programs' own definitions, which the header does not use, so that
# every test program can take it; -Winvalid-pch shows one that cannot.
if(ZEL_TESTS)
  add_library(zel_test_main OBJECT ${CMAKE_CURRENT_LIST_DIR}/test_main.cpp)
  target_link_libraries(zel_test_main PUBLIC GTest::gtest GTest::gmock)
  # Test programs are compiled position independent as programs (-fPIE),
  # and the header must be made the same way.
  set_target_properties(zel_test_main PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  target_compile_options(zel_test_main PRIVATE -fPIE)
  target_precompile_headers(zel_test_main PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
  # The replay driver of every fuzz target, compiled once.
  add_library(zel_fuzz_replay_main OBJECT ${CMAKE_CURRENT_LIST_DIR}/fuzz_replay.cpp)
  target_compile_options(zel_fuzz_replay_main PRIVATE ${ZEL_TEST_CODE_OPTIONS})
  # Window tests link Qt, which makes them position independent as a
  # library (-fPIC): theirs is a header of their own, with the Qt widgets.
  find_package(Qt6 QUIET COMPONENTS Widgets)
  if(Qt6_FOUND)
    add_library(zel_test_main_qt OBJECT ${CMAKE_CURRENT_LIST_DIR}/test_main.cpp)
    target_link_libraries(zel_test_main_qt PUBLIC GTest::gtest GTest::gmock Qt6::Widgets)
    target_precompile_headers(zel_test_main_qt PRIVATE <gtest/gtest.h> <gmock/gmock.h> <QtWidgets>)
  endif()
  foreach(t zel_test_main zel_test_main_qt)
    if(TARGET ${t})
      target_compile_options(${t} PRIVATE ${ZEL_TEST_CODE_OPTIONS})
    endif()
    if(ZEL_PCH_LAUNCHER AND TARGET ${t})
      set_target_properties(${t} PROPERTIES CXX_COMPILER_LAUNCHER "${ZEL_PCH_LAUNCHER}")
    endif()
  endforeach()
endif()

function(zel_test_target name)
  target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest GTest::gmock)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${ZEL_TEST_DIR})
  target_compile_definitions(${name} PRIVATE
    ZEL_BIN_DIR="${CMAKE_BINARY_DIR}/bin"
    ZEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    ZEL_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
  if(name MATCHES "_view_test$" AND TARGET zel_test_main_qt)
    target_precompile_headers(${name} REUSE_FROM zel_test_main_qt)
  else()
    target_precompile_headers(${name} REUSE_FROM zel_test_main)
  endif()
  target_compile_options(${name} PRIVATE -Winvalid-pch ${ZEL_TEST_CODE_OPTIONS})
  if(ZEL_PCH_LAUNCHER)
    set_target_properties(${name} PROPERTIES CXX_COMPILER_LAUNCHER "${ZEL_PCH_LAUNCHER}")
  endif()
endfunction()

# zel_test(<name> SOURCES <files...> LIBS <libs...> [ENV <VAR=value...>] [CASES])
# A GoogleTest executable run as one CTest case; with CASES each of its
# test cases is a CTest case of its own ("<name>.<Suite>.<Case>"), so that
# slow end-to-end cases run in parallel.
function(zel_test name)
  if(NOT ZEL_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "CASES" "" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  zel_test_target(${name} ${T_LIBS} GTest::gtest_main)
  if(T_CASES)
    gtest_discover_tests(${name} TEST_PREFIX "${name}." DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                         PROPERTIES ENVIRONMENT "${T_ENV}")
  else()
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${T_ENV}")
  endif()
endfunction()

# zel_test_group(<prefix> SOURCES <files...> LIBS <libs...> [ENV <VAR=value...>])
# Test sources of one folder linked into one executable <prefix>_tests, one
# link instead of one per source. Each source <stem>.cpp stays a CTest case
# of its own, <prefix>_<stem>, that runs only its tests, and a target of
# that name builds the executable, so that zel_test_needs and
# zel_test_link reach it by the name the case has.
function(zel_test_group prefix)
  if(NOT ZEL_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;ENV" ${ARGN})
  set(exe ${prefix}_tests)
  add_executable(${exe} ${T_SOURCES})
  zel_test_target(${exe} ${T_LIBS} zel_test_main)
  foreach(src ${T_SOURCES})
    get_filename_component(stem ${src} NAME_WE)
    get_filename_component(file ${src} NAME)
    set(name ${prefix}_${stem})
    add_test(NAME ${name} COMMAND ${exe} --source=${file})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${T_ENV}")
    add_custom_target(${name} DEPENDS ${exe})
    set_target_properties(${name} PROPERTIES ZEL_TEST_EXECUTABLE ${exe})
  endforeach()
endfunction()

# zel_test_link(<test> <libs...>)
# Libraries a test needs beyond its folder's: linked into the executable
# that holds it.
function(zel_test_link test)
  if(NOT TARGET ${test})
    return()
  endif()
  get_target_property(exe ${test} ZEL_TEST_EXECUTABLE)
  if(NOT exe)
    set(exe ${test})
  endif()
  target_link_libraries(${exe} PRIVATE ${ARGN})
endfunction()

# zel_test_needs(<test> <targets...>)
# The programs and shared objects a test runs: built before the test. The
# targets may come from folders that join later.
function(zel_test_needs test)
  if(TARGET ${test})
    add_dependencies(${test} ${ARGN})
  endif()
endfunction()

# zel_fuzz(<name> SOURCE <file> LIBS <libs...> CORPUS <dir>)
# The fuzz entry LLVMFuzzerTestOneInput is always linked with a replay
# driver that runs every file of the corpus, as a CTest case; with ZEL_FUZZ
# a libFuzzer executable <name> is built as well.
function(zel_fuzz name)
  cmake_parse_arguments(F "" "SOURCE;CORPUS" "LIBS" ${ARGN})
  if(ZEL_FUZZ)
    add_executable(${name} ${F_SOURCE})
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
    add_dependencies(zel_fuzzers ${name})
  endif()
  if(ZEL_TESTS)
    add_executable(${name}_replay ${F_SOURCE})
    target_link_libraries(${name}_replay PRIVATE zel_fuzz_replay_main ${F_LIBS})
    target_compile_options(${name}_replay PRIVATE ${ZEL_TEST_CODE_OPTIONS})
    set_target_properties(${name}_replay PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${ZEL_TEST_DIR})
    add_test(NAME ${name}_corpus COMMAND ${name}_replay ${F_CORPUS})
  endif()
endfunction()

# zel_bench(<name> SOURCES <files...> LIBS <libs...>)
# A Google Benchmark executable: built, never run as a test.
function(zel_bench name)
  if(NOT ZEL_BENCH)
    return()
  endif()
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
  target_compile_options(${name} PRIVATE ${ZEL_TEST_CODE_OPTIONS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

# zel_folder_tests(<prefix> LIBS <libs...> [ENV <VAR=value...>] SOURCES <files...>)
# A folder's test sources: each *_e2e_test.cpp an executable whose cases are
# CTest cases of their own, each *_view_test.cpp an executable of its own
# (a window test brings its own entry), all others one group.
function(zel_folder_tests prefix)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;ENV" ${ARGN})
  set(grouped "")
  foreach(t ${T_SOURCES})
    get_filename_component(stem ${t} NAME_WE)
    if(stem MATCHES "_e2e_test$")
      zel_test(${prefix}_${stem} SOURCES ${t} LIBS ${T_LIBS} ENV ${T_ENV} CASES)
    elseif(stem MATCHES "_view_test$")
      zel_test(${prefix}_${stem} SOURCES ${t} LIBS ${T_LIBS} ENV ${T_ENV})
    else()
      list(APPEND grouped ${t})
    endif()
  endforeach()
  if(grouped)
    zel_test_group(${prefix} SOURCES ${grouped} LIBS ${T_LIBS} ENV ${T_ENV})
  endif()
endfunction()

# zel_folder_library(<lib> [LIBS <deps...>] [TEST_LIBS <libs...>])
# The usual folder layout: every <folder>/*.cpp joins static library <lib>
# (except files named *_main.cpp, which are programs), the
# tests/*_test.cpp are its tests (zel_folder_tests), every fuzz/<x>_fuzz.cpp
# a fuzz target replaying fuzz/corpus/<x>/, every bench/*.cpp a benchmark.
function(zel_folder_library lib)
  cmake_parse_arguments(L "" "" "LIBS;TEST_LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "_main\\.cpp$")
  if(srcs)
    add_library(${lib} STATIC ${srcs})
    target_include_directories(${lib} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_SOURCE_DIR})
    target_link_libraries(${lib} PUBLIC ${L_LIBS})
  else()
    add_library(${lib} INTERFACE)
    target_include_directories(${lib} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_SOURCE_DIR})
    target_link_libraries(${lib} INTERFACE ${L_LIBS})
  endif()
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
  zel_folder_tests(${folder} LIBS ${lib} ${L_TEST_LIBS} SOURCES ${tests})
  file(GLOB fuzzers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/*_fuzz.cpp)
  foreach(f ${fuzzers})
    get_filename_component(stem ${f} NAME_WE)
    string(REGEX REPLACE "_fuzz$" "" base ${stem})
    zel_fuzz(${folder}_${stem} SOURCE ${f} LIBS ${lib} CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/${base})
  endforeach()
  file(GLOB benches CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/bench/*.cpp)
  foreach(b ${benches})
    get_filename_component(stem ${b} NAME_WE)
    zel_bench(${folder}_${stem} SOURCES ${b} LIBS ${lib})
  endforeach()
endfunction()
