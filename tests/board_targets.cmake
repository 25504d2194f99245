# SPDX-License-Identifier: GPL-2.0-or-later
# SPDX-FileCopyrightText: 2026 The board-tools authors
# The black-box suite once more for each of the board's builds that the
# product made (cmake/board_builds.cmake): under user-mode emulation, and on
# the emulated board. A build that is not made, or cannot run here, stands in
# the suite as one test that skips and says what is missing.
foreach(missing IN LISTS BOARD_BUILDS_MISSING)
  string(FIND "${missing}" "=" equals)
  string(SUBSTRING "${missing}" 0 ${equals} build)
  math(EXPR equals "${equals} + 1")
  string(SUBSTRING "${missing}" ${equals} -1 what)
  board_add_test(${build}/not-built SKIP "the ${build} build is not made, for want of ${what}")
endforeach()

find_program(BOARD_QEMU_ARM qemu-arm)
# The glibc builds run the black-box suite under qemu-user; the static one is
# checked there without the simulator, below.
set(user_emulated "")
foreach(build IN LISTS BOARD_BUILDS)
  if(NOT BOARD_QEMU_ARM)
    board_add_test(${build}/not-run SKIP "no qemu-arm (qemu-user), which runs the board's build here")
  elseif(NOT build STREQUAL "armel-static")
    list(APPEND user_emulated ${build})
  endif()
endforeach()

foreach(build IN LISTS user_emulated)
  set(build_dir ${CMAKE_BINARY_DIR}/${build})
  add_dependencies(blackbox_tests board-${build})
  # The two builds really call the two symbols, so both are served.
  if(build STREQUAL "armel-time64")
    set(ioctl_symbol __ioctl_time64)
  else()
    set(ioctl_symbol ioctl)
  endif()
  board_add_test(abi/${build}-calls-${ioctl_symbol}
    COMMAND sh -c "arm-linux-gnueabi-readelf --dyn-syms -W '${build_dir}/bin/clock-read' | grep -q ' ${ioctl_symbol}@'")
  # Debian's hardening ends the read-only-after-relocation data on a page
  # boundary: a tool whose code ends late in its first page gets a page of
  # padding in its file (speed-control: 5.4 KiB of content, 9.5 KiB of file).
  board_add_test(footprint/${build}
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/footprint_check.sh ${build_dir}/bin
            arm-linux-gnueabi-readelf arm-linux-gnueabi-strip 12288 ${BOARD_TOOLS})
  board_add_test(footprint/${build}-preloaded-driver
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/footprint_check.sh --preloaded
            ${build_dir}/lib/board-sim/libboard-sim.so arm-linux-gnueabi-readelf)
  add_dependencies(board_sim_tests board-${build})
  foreach(suite blackbox_tests board_sim_tests)
    board_add_suite(${suite} PREFIX "${build}/" TARGET_DIR ${build_dir})
  endforeach()
endforeach()

# The static build, checked as a program for any board, and run under qemu
# (its packages with the others').
if("armel-static" IN_LIST BOARD_BUILDS AND BOARD_QEMU_ARM)
  set(static_dir ${CMAKE_BINARY_DIR}/armel-static)
  board_add_test(static/armel-static
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/static_check.sh ${static_dir}/bin
            arm-linux-gnueabi-readelf arm-linux-gnueabi-strip 32768 ${BOARD_TOOLS})
  add_executable(static_build_tests static_build_test.cpp)
  target_link_libraries(static_build_tests PRIVATE board_run GTest::gtest_main)
  add_dependencies(static_build_tests board-armel-static)
  board_add_suite(static_build_tests PREFIX "armel-static/" TARGET_DIR ${static_dir})
endif()

# The same suite on the emulated board: a real kernel's egiga0 driver, many
# runs on one boot. Its image for the tests carries every board build's tools
# and helpers; each build in BOARD_VM_VARIANTS runs the whole suite from its
# folder on the board, and every build meets the cases only a kernel shows.
if(BOARD_VM_IMAGE_BUILT)
  set(vm_variants armel)
  if("armel-static" IN_LIST BOARD_BUILDS)
    # A preloaded simulator cannot reach a static program: only here does
    # the black-box suite run on it.
    list(APPEND vm_variants armel-static)
  endif()
  set(BOARD_VM_VARIANTS ${vm_variants} CACHE STRING
      "The board builds whose suite runs on the emulated board")
  set(vm_image ${CMAKE_BINARY_DIR}/vm/image)
  file(MAKE_DIRECTORY ${vm_image})
  foreach(part zImage versatile-pb.dtb)
    file(CREATE_LINK ${BOARD_VM_IMAGE_DIR}/${part} ${vm_image}/${part} SYMBOLIC)
  endforeach()
  set(vm_tools "")
  set(vm_helpers "")
  set(vm_depends "")
  foreach(build IN LISTS BOARD_BUILDS)
    list(APPEND vm_tools ${build}=${CMAKE_BINARY_DIR}/${build}/bin)
    list(APPEND vm_helpers ${build}=${CMAKE_BINARY_DIR}/${build}/helpers)
    list(APPEND vm_depends board-${build})
  endforeach()
  board_vm_image(board-vm-test-image ${vm_image}/board.cpio TOOLS ${vm_tools}
                 HELPERS ${vm_helpers} DEPENDS ${vm_depends})
  # A board whose init stops it as it starts.
  set(stop_at_boot ${CMAKE_BINARY_DIR}/vm/stop-at-boot)
  file(MAKE_DIRECTORY ${stop_at_boot})
  foreach(part zImage versatile-pb.dtb)
    file(CREATE_LINK ${BOARD_VM_IMAGE_DIR}/${part} ${stop_at_boot}/${part} SYMBOLIC)
  endforeach()
  board_vm_image(board-vm-stop-at-boot-image ${stop_at_boot}/board.cpio TOOLS ${vm_tools}
                 INIT ${CMAKE_CURRENT_SOURCE_DIR}/helpers/stop_at_boot_init DEPENDS ${vm_depends})
  add_dependencies(blackbox_tests board-vm-test-image board-vm-stop-at-boot-image board-vm)
  # board-vm's own command line, streams and shell, once.
  add_executable(board_vm_tests board_vm_test.cpp)
  target_link_libraries(board_vm_tests PRIVATE board_run GTest::gtest_main)
  target_compile_definitions(board_vm_tests PRIVATE BOARD_PROJECT_VERSION="${PROJECT_VERSION}")
  add_dependencies(board_vm_tests blackbox_tests)
  board_add_suite(board_vm_tests PREFIX "vm/board-vm/" TARGET_DIR ${CMAKE_BINARY_DIR}/vm/armel
                  PROPERTIES FIXTURES_REQUIRED vm_board LABELS vm)
  # The stop as only a kernel carries it out, and the controls, once.
  add_executable(vm_stop_tests vm_stop_test.cpp)
  target_link_libraries(vm_stop_tests PRIVATE board_run GTest::gtest_main)
  add_dependencies(vm_stop_tests blackbox_tests)
  board_add_suite(vm_stop_tests PREFIX "vm/stop/" TARGET_DIR ${CMAKE_BINARY_DIR}/vm/armel
                  PROPERTIES FIXTURES_REQUIRED vm_board LABELS vm)
  # board-vm's server among other users and faults, once.
  add_executable(vm_server_tests vm_server_test.cpp)
  target_link_libraries(vm_server_tests PRIVATE board_run board_vm_host GTest::gtest_main)
  add_dependencies(vm_server_tests blackbox_tests)
  board_add_suite(vm_server_tests PREFIX "vm/server/" TARGET_DIR ${CMAKE_BINARY_DIR}/vm/armel
                  PROPERTIES LABELS vm)
  # Runs against their own board, each on a board of the test's own, once.
  add_executable(vm_isolation_tests vm_isolation_test.cpp)
  target_link_libraries(vm_isolation_tests PRIVATE board_run GTest::gtest_main)
  target_compile_definitions(vm_isolation_tests PRIVATE
    BOARD_VM_PRODUCT_IMAGE="${BOARD_VM_IMAGE_DIR}"
    BOARD_PORT_ATTACKS="${CMAKE_CURRENT_SOURCE_DIR}/port_attacks.sh")
  add_dependencies(vm_isolation_tests blackbox_tests)
  board_add_suite(vm_isolation_tests PREFIX "vm/isolation/" TARGET_DIR ${CMAKE_BINARY_DIR}/vm/armel
                  PROPERTIES LABELS vm)
  # The module that keeps the board's ports, loaded on boards of its own.
  board_add_test(vm/board-ports/clocks
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/board_ports_clocks_check.sh ${PROJECT_SOURCE_DIR}
            ${BOARD_VM_IMAGE_DIR}
    PROPERTIES LABELS vm)
  # What only the board's kernel shows, on the emulated board alone.
  add_executable(vm_kernel_tests vm_kernel_test.cpp)
  target_link_libraries(vm_kernel_tests PRIVATE board_run GTest::gtest_main)
  add_dependencies(vm_kernel_tests blackbox_tests)
  set(vm_socket ${CMAKE_BINARY_DIR}/vm/server.sock)
  board_add_test(vm/board-up
    COMMAND board-vm --serve ${vm_socket} --image ${vm_image}
            --console ${CMAKE_BINARY_DIR}/vm/console.log
    PROPERTIES FIXTURES_SETUP vm_board LABELS vm)
  board_add_test(vm/board-down COMMAND board-vm --server ${vm_socket} --quit
    PROPERTIES FIXTURES_CLEANUP vm_board LABELS vm)
  foreach(build IN LISTS BOARD_BUILDS)
    set(vm_target_dir ${CMAKE_BINARY_DIR}/vm/${build})
    file(GENERATE OUTPUT ${vm_target_dir}/board-target.txt CONTENT
      "emulator=\npointer_bytes=4\npreload_first=\nvm_server=${vm_socket}\nvm_image=${vm_image}\n\
vm_launcher=$<TARGET_FILE:board-vm>\nvm_tools=/tools/${build}\nvm_helpers=/helpers/${build}\n")
    set(vm_suite PREFIX "vm/${build}/" TARGET_DIR ${vm_target_dir}
        PROPERTIES FIXTURES_REQUIRED vm_board LABELS vm)
    if(build IN_LIST BOARD_VM_VARIANTS)
      board_add_suite(blackbox_tests ${vm_suite})
    endif()
    board_add_suite(vm_kernel_tests ${vm_suite})
  endforeach()
  include(debug_kernel/debug_kernel.cmake)
  # The board's kernel-side C in the kernel's style, as the kernel tree the
  # board is built from checks it.
  board_add_test(style/checkpatch
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/checkpatch_check.sh ${PROJECT_SOURCE_DIR})
else()
  board_add_test(vm/not-built SKIP "the emulated board is not built, for want of ${BOARD_VM_MISSING}"
    PROPERTIES LABELS vm)
endif()

# The tools' number readers of each glibc build and of the host against that
# build's libc, from its folder.
if(user_emulated)
  add_executable(differential_tests differential_test.cpp)
  target_link_libraries(differential_tests PRIVATE board_run GTest::gtest_main)
  add_dependencies(differential_tests blackbox_tests)
  foreach(build IN LISTS user_emulated)
    board_add_suite(differential_tests PREFIX "${build}/" TARGET_DIR ${CMAKE_BINARY_DIR}/${build})
  endforeach()
endif()
