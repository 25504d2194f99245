# SPDX-License-Identifier: GPL-2.0-or-later
# SPDX-FileCopyrightText: 2026 The board-tools authors
# libFuzzer runs with AddressSanitizer and UndefinedBehaviorSanitizer, each
# bounded in time, in the sanitizer workflow: the tools' number readers, the
# model's entry points (its text's parsers and formatters, its step over
# records) and the emulated board's channel reader. Each starts from its seed corpus in corpus/NAME and keeps what it
# finds in the build's fuzz-corpus/NAME. They need clang and its runtime
# (Debian: clang, libclang-rt-14-dev).
set(BOARD_FUZZ_SECONDS 20 CACHE STRING "How long each fuzz test runs")
find_program(BOARD_CLANGXX NAMES clang++-14 clang++)
find_program(BOARD_CLANG NAMES clang-14 clang)
set(fuzzer_runtime "")
if(BOARD_CLANGXX AND BOARD_CLANG)
  execute_process(COMMAND ${BOARD_CLANGXX} -print-file-name=libclang_rt.fuzzer-x86_64.a
                  OUTPUT_VARIABLE fuzzer_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()
if(NOT (fuzzer_runtime AND EXISTS "${fuzzer_runtime}"))
  board_add_test(fuzz/not-built SKIP "no clang++ with libFuzzer (clang, libclang-rt-14-dev)")
  return()
endif()

set(fuzz_flags -O1 -g -Wall -Wextra -fsanitize=address,undefined -fno-sanitize-recover=all)
# libFuzzer ends with 77 on a fault by default, which is ctest's skip code
# here: a fault must fail the test.
set(fuzz_run_flags -error_exitcode=1 -timeout_exitcode=1)
# board_fuzz_object(VARIABLE SOURCE [HEADER ...]): the C file SOURCE built
# for the fuzzers, its object appended to VARIABLE.
function(board_fuzz_object variable source)
  get_filename_component(part ${source} NAME_WE)
  set(object ${CMAKE_CURRENT_BINARY_DIR}/fuzz-objects/${part}.o)
  add_custom_command(OUTPUT ${object}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/fuzz-objects
    COMMAND ${BOARD_CLANG} -std=gnu11 ${fuzz_flags} -fsanitize=fuzzer-no-link
            -c ${source} -o ${object}
    DEPENDS ${source} ${ARGN}
    COMMENT "Building for the fuzzers: ${part}.c")
  set(${variable} ${${variable}} ${object} PARENT_SCOPE)
endfunction()

set(model_dir ${PROJECT_SOURCE_DIR}/boards/model)
set(model_objects "")
foreach(part board_model board_text)
  board_fuzz_object(model_objects ${model_dir}/${part}.c ${model_dir}/board_model.h
                    ${model_dir}/board_text.h)
endforeach()
set(channel_dir ${PROJECT_SOURCE_DIR}/boards/vm/channel)
set(channel_objects "")
board_fuzz_object(channel_objects ${channel_dir}/board_channel.c ${channel_dir}/board_channel.h
                  ${channel_dir}/board_channel_words.h)

# board_fuzzer(NAME SOURCE [OBJECTS ...] [INCLUDES ...] [DEPENDS ...]): builds
# the fuzzer NAME_fuzz from SOURCE in fuzz/.
function(board_fuzzer name source)
  cmake_parse_arguments(PARSE_ARGV 2 fuzz "" "" "OBJECTS;INCLUDES;DEPENDS")
  set(fuzzer ${CMAKE_CURRENT_BINARY_DIR}/${name}_fuzz)
  list(TRANSFORM fuzz_INCLUDES PREPEND -I)
  add_custom_command(OUTPUT ${fuzzer}
    COMMAND ${BOARD_CLANGXX} -std=c++20 ${fuzz_flags} -fsanitize=fuzzer ${fuzz_INCLUDES}
            ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/${source} ${fuzz_OBJECTS} -o ${fuzzer}
    DEPENDS fuzz/${source} ${fuzz_OBJECTS} ${fuzz_DEPENDS}
    COMMENT "Building the fuzzer ${name}_fuzz")
  add_custom_target(${name}_fuzz ALL DEPENDS ${fuzzer})
endfunction()

# board_fuzz_target(NAME SOURCE [DICTIONARY FILE] [OBJECTS ...] [INCLUDES ...]
#                   [DEPENDS ...]): the fuzzer NAME_fuzz and its bounded run,
# the test fuzz/NAME.
function(board_fuzz_target name source)
  cmake_parse_arguments(PARSE_ARGV 2 fuzz "" "DICTIONARY" "OBJECTS;INCLUDES;DEPENDS")
  board_fuzzer(${name} ${source} OBJECTS ${fuzz_OBJECTS} INCLUDES ${fuzz_INCLUDES}
               DEPENDS ${fuzz_DEPENDS})
  set(dictionary "")
  if(fuzz_DICTIONARY)
    set(dictionary -dict=${CMAKE_CURRENT_SOURCE_DIR}/fuzz/${fuzz_DICTIONARY})
  endif()
  set(found ${CMAKE_CURRENT_BINARY_DIR}/fuzz-corpus/${name})
  set(artifacts ${CMAKE_CURRENT_BINARY_DIR}/fuzz-artifacts)
  file(MAKE_DIRECTORY ${found} ${artifacts})
  board_add_test(fuzz/${name}
    COMMAND ${CMAKE_CURRENT_BINARY_DIR}/${name}_fuzz ${fuzz_run_flags}
            -max_total_time=${BOARD_FUZZ_SECONDS} -seed=2026 -max_len=512
            -print_final_stats=1 -artifact_prefix=${artifacts}/${name}- ${dictionary}
            ${found} ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/${name})
endfunction()

board_fuzz_target(number32 number32_fuzz.cpp
  INCLUDES ${PROJECT_SOURCE_DIR}/common ${CMAKE_CURRENT_SOURCE_DIR}/support
  DEPENDS ${PROJECT_SOURCE_DIR}/common/number32.h support/host_numbers.h)
foreach(name board_text board_step)
  board_fuzz_target(${name} ${name}_fuzz.cpp DICTIONARY model.dict OBJECTS ${model_objects}
                    INCLUDES ${model_dir})
endforeach()
board_fuzz_target(board_channel board_channel_fuzz.cpp DICTIONARY channel.dict
  OBJECTS ${channel_objects} INCLUDES ${channel_dir}
  DEPENDS ${channel_dir}/board_channel.h ${channel_dir}/board_channel_words.h)

# A fuzzer that faults on any input, run with the others' flags on one: the
# test holds only if that fault fails it (status 1, not ctest's skip).
board_fuzzer(planted_fault planted_fault_fuzz.cpp)
board_add_test(fuzz/a-fault-fails
  COMMAND sh -c "\"$0\" \"$@\" >/dev/null 2>&1; status=$?; echo \"status $status\"; test $status -eq 1"
          ${CMAKE_CURRENT_BINARY_DIR}/planted_fault_fuzz ${fuzz_run_flags}
          -artifact_prefix=${CMAKE_CURRENT_BINARY_DIR}/fuzz-artifacts/planted_fault-
          ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/planted_fault_fuzz.cpp)
