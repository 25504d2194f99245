# SPDX-License-Identifier: GPL-2.0-or-later
# SPDX-FileCopyrightText: 2026 The board-tools authors
# A libFuzzer run over the number readers, bounded in time. It needs clang and
# its runtime (Debian: clang, libclang-rt-14-dev); without them it is left out.
set(BOARD_FUZZ_SECONDS 20 CACHE STRING "How long the fuzz test runs")
find_program(BOARD_CLANGXX NAMES clang++-14 clang++)
if(BOARD_CLANGXX AND NOT CMAKE_CROSSCOMPILING)
  execute_process(COMMAND ${BOARD_CLANGXX} -print-file-name=libclang_rt.fuzzer-x86_64.a
                  OUTPUT_VARIABLE fuzzer_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()
if(fuzzer_runtime AND EXISTS "${fuzzer_runtime}")
  set(fuzzer ${CMAKE_CURRENT_BINARY_DIR}/number32_fuzz)
  add_custom_command(OUTPUT ${fuzzer}
    COMMAND ${BOARD_CLANGXX} -std=c++20 -O1 -g -Wall -Wextra
            -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all
            -I${PROJECT_SOURCE_DIR}/common -I${CMAKE_CURRENT_SOURCE_DIR}/support
            ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/number32_fuzz.cpp -o ${fuzzer}
    DEPENDS fuzz/number32_fuzz.cpp ${PROJECT_SOURCE_DIR}/common/number32.h support/host_numbers.h
    COMMENT "Building the number reader fuzzer")
  add_custom_target(number32_fuzz ALL DEPENDS ${fuzzer})
  file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/fuzz-corpus)
  board_add_test(fuzz/number32
    COMMAND ${fuzzer} -max_total_time=${BOARD_FUZZ_SECONDS} -seed=2026 -max_len=64
            -print_final_stats=1 ${CMAKE_CURRENT_BINARY_DIR}/fuzz-corpus
            ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus)
else()
  message(STATUS "No clang++ with libFuzzer: the number reader fuzzer is left out")
endif()
