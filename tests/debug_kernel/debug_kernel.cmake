# SPDX-License-Identifier: GPL-2.0-or-later
# SPDX-FileCopyrightText: 2026 The board-tools authors
# The driver's own tests on a debug kernel: the tests' kernel, not the
# product's; and the module that keeps the board's ports, under a run's tries. The board's kernel with the kernel's checkers on (kernel.config
# here, on top of the board's fragment), cached as the board's kernel is, an
# egiga0 driver and an agent built against it, and an image with the armel
# build's tools and helpers and the modules that plant reports. Each test
# boots a board of its own from it (debug_kernel_test.cpp).
option(BOARD_VM_DEBUG_KERNEL "Test the emulated board's driver on a debug kernel too" ON)
if(NOT BOARD_VM_DEBUG_KERNEL)
  board_add_test(vm/debug-kernel/not-built
    COMMAND sh -c "echo 'no debug kernel: it is turned off (BOARD_VM_DEBUG_KERNEL=OFF)'; exit 77"
    PROPERTIES LABELS vm)
  return()
endif()

set(debug_parts ${CMAKE_BINARY_DIR}/vm-debug)
set(debug_modules ${debug_parts}/kernel-modules/lkdtm.ko ${debug_parts}/kernel-modules/kmemleak-test.ko)
# One kernel built at a time: the board's first.
add_custom_target(board-vm-debug-parts
  COMMAND bash ${PROJECT_SOURCE_DIR}/boards/vm/image/build-parts.sh ${debug_parts} ${PROJECT_SOURCE_DIR}
          ${BOARD_VM_JOBS} $<IF:$<BOOL:${BOARD_WERROR}>,ON,OFF>
          ${PROJECT_SOURCE_DIR}/boards/vm/guest/kernel.config:${CMAKE_CURRENT_LIST_DIR}/kernel.config
  BYPRODUCTS ${debug_parts}/zImage ${debug_parts}/versatile-pb.dtb ${debug_parts}/egiga0_board.ko
             ${debug_parts}/board_ports.ko
             ${debug_parts}/board-agent ${debug_parts}/gen_init_cpio ${debug_modules}
  COMMENT "The debug kernel, and the egiga0 driver and agent built against it"
  USES_TERMINAL VERBATIM)
add_dependencies(board-vm-debug-parts board-vm-parts)
board_vm_image(board-vm-debug-image ${debug_parts}/board.cpio
               TOOLS armel=${CMAKE_BINARY_DIR}/armel/bin HELPERS armel=${CMAKE_BINARY_DIR}/armel/helpers
               PARTS ${debug_parts} board-vm-debug-parts MODULES ${debug_modules}
               DEPENDS board-armel)

add_executable(debug_kernel_tests ${CMAKE_CURRENT_LIST_DIR}/debug_kernel_test.cpp)
target_link_libraries(debug_kernel_tests PRIVATE board_run GTest::gtest_main)
target_compile_definitions(debug_kernel_tests PRIVATE
  BOARD_VM_LAUNCHER="$<TARGET_FILE:board-vm>" BOARD_DEBUG_IMAGE="${debug_parts}"
  BOARD_DEBUG_SCRIPTS="${CMAKE_CURRENT_LIST_DIR}"
  BOARD_PORT_ATTACKS="${CMAKE_CURRENT_LIST_DIR}/../port_attacks.sh")
add_dependencies(debug_kernel_tests board-vm-debug-image board-vm)
# A debug board alone, with no other test beside it: its kernel is slow
# under its checkers, and on two processors shared with other boards its
# boot's initcalls ran for 37 s without a pause, which the kernel's own
# watchdog reports as a soft lockup that is not the driver's.
board_add_suite(debug_kernel_tests PREFIX "vm/debug-kernel/"
                PROPERTIES LABELS vm RUN_SERIAL ON)
