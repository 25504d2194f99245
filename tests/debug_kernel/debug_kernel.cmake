# SPDX-License-Identifier: GPL-2.0-or-later
# SPDX-FileCopyrightText: 2026 The board-tools authors
# The driver's own tests on a debug kernel: the tests' kernel, not the
# product's; and the module that keeps the board's ports, under a run's
# tries. The board's kernel with the kernel's checkers on (kernel.config
# here, on top of the board's fragment), cached as the board's kernel is, an
# egiga0 driver and an agent built against it, and an image with the armel
# build's tools and helpers and the modules that plant reports. Two boards
# are booted from it: one for the driver's runs, one after the other, and one
# for the reports planted on purpose (debug_kernel_test.cpp).
option(BOARD_VM_DEBUG_KERNEL "Test the emulated board's driver on a debug kernel too" ON)
if(NOT BOARD_VM_DEBUG_KERNEL)
  board_add_test(vm/debug-kernel/not-built
    COMMAND sh -c "echo 'no debug kernel: it is turned off (BOARD_VM_DEBUG_KERNEL=OFF)'; exit 77"
    PROPERTIES LABELS vm)
  return()
endif()

set(debug_parts ${CMAKE_BINARY_DIR}/vm-debug)
set(debug_modules ${debug_parts}/kernel-modules/lkdtm.ko ${debug_parts}/kernel-modules/kmemleak-test.ko)
# One kernel built at a time: the board's first. Its compile, the build's
# longest, gives way to the rest: the Debian board's first boot, one
# emulated processor that the build then waits for, starts beside it.
add_custom_target(board-vm-debug-parts
  COMMAND nice -n 19 bash ${PROJECT_SOURCE_DIR}/boards/vm/image/build-parts.sh ${debug_parts}
          ${PROJECT_SOURCE_DIR}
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

# The debug boards' qemu, found first on board-vm's PATH: it counts the
# guest's time in the guest's own instructions, one nanosecond each, and at
# the host's pace while the guest idles. Its kernel is slow under its
# checkers: on two processors shared with other boards its boot's initcalls
# ran for 37 s of the host's time without a pause, which its lockup watchdog
# reported; counted in its own instructions that time is a few seconds,
# whatever else the host runs (with shift=auto, which follows the host's
# clock, the watchdog still fired).
set(debug_qemu ${debug_parts}/qemu)
file(GENERATE OUTPUT ${debug_qemu}/qemu-system-arm
  CONTENT "#!/bin/sh\nexec ${BOARD_QEMU_SYSTEM_ARM} -icount shift=0,sleep=on \"$@\"\n"
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                   WORLD_EXECUTE)

board_test_binary(debug_kernel_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/debug_kernel_test.cpp
  LIBRARIES board_run NEEDS board-vm-debug-image board-vm
  DEFINITIONS BOARD_VM_LAUNCHER="$<TARGET_FILE:board-vm>" BOARD_DEBUG_IMAGE="${debug_parts}"
              BOARD_DEBUG_QEMU="${debug_qemu}" BOARD_DEBUG_SCRIPTS="${CMAKE_CURRENT_LIST_DIR}"
              BOARD_PORT_ATTACKS="${CMAKE_CURRENT_LIST_DIR}/../port_attacks.sh"
  UNREGISTERED)
# The two debug boards start early and run beside the other tests, each
# counted as two of ctest's jobs, so that fewer share the processors with it.
board_add_suite(debug_kernel_tests PREFIX "vm/debug-kernel/" FILTER "debug_kernel.*:debug_board.*"
                PROPERTIES LABELS vm PROCESSORS 2 COST 5000 TIMEOUT 1800)
# The checks on known texts need no board.
board_add_suite(debug_kernel_tests PREFIX "vm/debug-kernel/" FILTER "checks/*"
                PROPERTIES LABELS vm)
