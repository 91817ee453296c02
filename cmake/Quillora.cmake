# Helpers shared by every library folder.

set(QUILLORA_WARNINGS -Wall -Wextra)
# A warning in the project's own code is an error where QUILLORA_WERROR is on (CI's build); the
# JUCE modules and other installed sources are compiled without these options.
if(QUILLORA_WERROR)
  list(APPEND QUILLORA_WARNINGS -Werror)
endif()

# quillora_library(NAME [DEPS lib...] [PRIVATE_DEPS lib...])
# A shared library from NAME/*.cpp with public headers in NAME/include.
function(quillora_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    message(FATAL_ERROR "${name}: no sources in ${CMAKE_CURRENT_SOURCE_DIR}")
  endif()
  foreach(dep ${ARG_DEPS} ${ARG_PRIVATE_DEPS})
    if(NOT TARGET ${dep})
      message(FATAL_ERROR "${name}: dependency ${dep} is not a target of this build")
    endif()
  endforeach()
  add_library(${name} SHARED ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_compile_options(${name} PRIVATE ${QUILLORA_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} Threads::Threads PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# quillora_tests(LABEL [DEPS lib...] [ENV var=value...] [TIMEOUT seconds])
# One GoogleTest program per tests/*Test.cpp, each a CTest test labelled LABEL. The time-out
# (120 s unless given) is far above what any of them needs under the sanitizers on a busy machine.
# Every test gets a HOME and XDG folders of its own under the build tree.
function(quillora_tests label)
  cmake_parse_arguments(ARG "" "TIMEOUT" "DEPS;ENV" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*Test.cpp)
  file(GLOB helpers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/support/*.cpp)
  foreach(test ${tests})
    get_filename_component(stem ${test} NAME_WE)
    set(target ${label}_${stem})
    add_executable(${target} ${test} ${helpers})
    target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
    target_compile_options(${target} PRIVATE ${QUILLORA_WARNINGS})
    target_link_libraries(${target} PRIVATE ${ARG_DEPS} quillora_testsupport GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    add_test(NAME ${target} COMMAND ${target})
    set(home ${CMAKE_BINARY_DIR}/testhome/${target})
    set_tests_properties(${target} PROPERTIES
      LABELS ${label}
      TIMEOUT ${ARG_TIMEOUT}
      ENVIRONMENT "HOME=${home};XDG_CONFIG_HOME=${home}/.config;XDG_DATA_HOME=${home}/.local/share;XDG_RUNTIME_DIR=${home}/run;QUILLORA_SOURCE_DIR=${PROJECT_SOURCE_DIR};${ARG_ENV}")
  endforeach()
endfunction()

# quillora_fuzzers([DEPS lib...]): one libFuzzer program per fuzz/*Fuzz.cpp, built when QUILLORA_FUZZ is on.
function(quillora_fuzzers)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  if(NOT QUILLORA_FUZZ)
    return()
  endif()
  file(GLOB fuzzers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/*Fuzz.cpp)
  foreach(fuzzer ${fuzzers})
    get_filename_component(stem ${fuzzer} NAME_WE)
    add_executable(${stem} ${fuzzer})
    target_link_options(${stem} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${stem} PRIVATE ${ARG_DEPS} quillora_testsupport)
    set_target_properties(${stem} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  endforeach()
endfunction()

# quillora_bench(NAME SOURCES... [DEPS lib...]): a Google Benchmark program, built, never run by ctest.
function(quillora_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/bench/ProgramHeapSettings.cpp)
  target_compile_options(${name} PRIVATE ${QUILLORA_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} zepgen quillora_testsupport benchmark::benchmark Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()
