# SPDX-License-Identifier: GPL-2.0-or-later
# SPDX-FileCopyrightText: 2026 The board-tools authors
# The board's own builds, made beside the host build, and the black-box suite
# run once more for each of them under user-mode emulation.
set(BOARD_TARGET_TESTS AUTO CACHE STRING
    "Build for the board and run the black-box tests under emulation: AUTO, ON or OFF")

find_program(BOARD_CROSS_CXX arm-linux-gnueabi-g++)
find_program(BOARD_QEMU_ARM qemu-arm)
if(BOARD_TARGET_TESTS STREQUAL "AUTO" OR BOARD_TARGET_TESTS STREQUAL "")
  if(BOARD_CROSS_CXX AND BOARD_QEMU_ARM)
    set(board_targets_wanted ON)
  else()
    message(STATUS "No arm-linux-gnueabi-g++ or qemu-arm: the board's builds are not tested")
    set(board_targets_wanted OFF)
  endif()
else()
  set(board_targets_wanted ${BOARD_TARGET_TESTS})
  if(board_targets_wanted AND NOT (BOARD_CROSS_CXX AND BOARD_QEMU_ARM))
    message(FATAL_ERROR "BOARD_TARGET_TESTS is on, but arm-linux-gnueabi-g++ or qemu-arm is missing")
  endif()
endif()

if(board_targets_wanted)
  include(ExternalProject)
  # board_build(NAME TOOLCHAIN [CMAKE_ARG...]): a board build of the tools and
  # their helpers, the ExternalProject board-NAME in the folder NAME.
  function(board_build name toolchain)
    ExternalProject_Add(board-${name}
      SOURCE_DIR ${PROJECT_SOURCE_DIR}
      BINARY_DIR ${CMAKE_BINARY_DIR}/${name}
      CMAKE_ARGS
        -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/${toolchain}
        -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
        -DBUILD_TESTING=OFF
        -DBOARD_BUILD_TARGET_HELPERS=ON
        -DBOARD_WERROR=${BOARD_WERROR}
        ${ARGN}
      INSTALL_COMMAND ""
      BUILD_ALWAYS ON)
  endfunction()
  # Both ways 32-bit glibc builds ioctl: as ioctl, and as __ioctl_time64.
  foreach(variant armel armel-time64)
    if(variant STREQUAL "armel-time64")
      set(time64 ON)
    else()
      set(time64 OFF)
    endif()
    set(target_dir ${CMAKE_BINARY_DIR}/${variant})
    board_build(${variant} arm-linux-gnueabi.cmake -DBOARD_TIME64=${time64})
    add_dependencies(blackbox_tests board-${variant})
    # The two builds really call the two symbols, so both are served.
    if(time64)
      set(ioctl_symbol __ioctl_time64)
    else()
      set(ioctl_symbol ioctl)
    endif()
    add_test(NAME abi/${variant}-calls-${ioctl_symbol}
      COMMAND sh -c "arm-linux-gnueabi-readelf --dyn-syms -W '${target_dir}/bin/clock-read' | grep -q ' ${ioctl_symbol}@'")
    add_test(NAME footprint/${variant}
      COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/footprint_check.sh ${target_dir}/bin
              arm-linux-gnueabi-readelf arm-linux-gnueabi-strip 8192 ${BOARD_TOOLS})
    set_tests_properties(abi/${variant}-calls-${ioctl_symbol} footprint/${variant}
      PROPERTIES TIMEOUT ${BOARD_TEST_TIMEOUT})
    gtest_discover_tests(blackbox_tests
      TEST_PREFIX "${variant}/"
      TEST_LIST blackbox_tests_${variant}
      DISCOVERY_MODE PRE_TEST
      PROPERTIES ENVIRONMENT "BOARD_TARGET_DIR=${target_dir}" TIMEOUT ${BOARD_TEST_TIMEOUT})
  endforeach()

  # The static build, for boards of any userland, when musl for armel is here.
  find_program(BOARD_MUSL_GCC arm-linux-musleabi-gcc)
  if(BOARD_MUSL_GCC AND EXISTS /usr/lib/arm-linux-musleabi/libc.a)
    set(static_dir ${CMAKE_BINARY_DIR}/armel-static)
    board_build(armel-static arm-linux-musleabi.cmake)
    add_test(NAME static/armel-static
      COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/static_check.sh ${static_dir}/bin
              arm-linux-gnueabi-readelf arm-linux-gnueabi-strip 32768 ${BOARD_TOOLS})
    add_test(NAME package/armel-static
      COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/static_package_check.sh ${PROJECT_VERSION}
              ${static_dir} ${BOARD_QEMU_ARM} -cpu arm926)
    set_tests_properties(package/armel-static PROPERTIES SKIP_RETURN_CODE 77
                         TIMEOUT ${BOARD_TEST_TIMEOUT})
    set_tests_properties(static/armel-static PROPERTIES TIMEOUT ${BOARD_TEST_TIMEOUT})
    add_executable(static_build_tests static_build_test.cpp)
    target_link_libraries(static_build_tests PRIVATE board_run GTest::gtest_main)
    add_dependencies(static_build_tests board-armel-static)
    gtest_discover_tests(static_build_tests
      TEST_PREFIX "armel-static/"
      DISCOVERY_MODE PRE_TEST
      PROPERTIES ENVIRONMENT "BOARD_TARGET_DIR=${static_dir}" TIMEOUT ${BOARD_TEST_TIMEOUT})
    # A preloaded simulator cannot reach a static program: the emulated board
    # runs the black-box suite on it (below).
  elseif(NOT (BOARD_TARGET_TESTS STREQUAL "AUTO" OR BOARD_TARGET_TESTS STREQUAL ""))
    message(FATAL_ERROR "BOARD_TARGET_TESTS is on, but musl for armel (musl-dev:armel) is missing")
  else()
    message(STATUS "No musl for armel (musl-dev:armel): the static build is not made or tested")
  endif()

  # The same suite on the emulated board: a real kernel's egiga0 driver, many
  # runs on one boot. The image carries both board builds; each variant listed
  # in BOARD_VM_VARIANTS runs the suite from its folder on the board.
  # A build named NAME is the ExternalProject board-NAME in the folder NAME.
  # The static build runs the suite here alone: nothing can be preloaded into it.
  set(vm_builds armel armel-time64)
  set(vm_variants armel)
  if(TARGET board-armel-static)
    list(APPEND vm_builds armel-static)
    list(APPEND vm_variants armel-static)
  endif()
  set(BOARD_VM_IMAGE_BUILDS ${vm_builds} CACHE STRING
      "The board builds whose tools and helpers the emulated board's image carries")
  set(BOARD_VM_VARIANTS ${vm_variants} CACHE STRING
      "The board builds whose suite runs on the emulated board")
  if(TARGET board-vm-parts)
    set(vm_tools "")
    set(vm_helpers "")
    set(vm_depends "")
    foreach(variant IN LISTS BOARD_VM_IMAGE_BUILDS)
      list(APPEND vm_tools ${variant}=${CMAKE_BINARY_DIR}/${variant}/bin)
      list(APPEND vm_helpers ${variant}=${CMAKE_BINARY_DIR}/${variant}/helpers)
      list(APPEND vm_depends board-${variant})
    endforeach()
    board_vm_image(board-vm-image TOOLS ${vm_tools} HELPERS ${vm_helpers} DEPENDS ${vm_depends})
    add_dependencies(blackbox_tests board-vm-image board-vm)
    # What only the board's kernel shows, on the emulated board alone.
    add_executable(vm_kernel_tests vm_kernel_test.cpp)
    target_link_libraries(vm_kernel_tests PRIVATE board_run GTest::gtest_main)
    add_dependencies(vm_kernel_tests blackbox_tests)
    set(vm_socket ${CMAKE_BINARY_DIR}/vm/server.sock)
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/vm)
    add_test(NAME vm/board-up
      COMMAND board-vm --serve ${vm_socket} --console ${CMAKE_BINARY_DIR}/vm/console.log)
    add_test(NAME vm/board-down COMMAND board-vm --server ${vm_socket} --quit)
    set_tests_properties(vm/board-up PROPERTIES FIXTURES_SETUP vm_board LABELS vm
                         TIMEOUT ${BOARD_TEST_TIMEOUT})
    set_tests_properties(vm/board-down PROPERTIES FIXTURES_CLEANUP vm_board LABELS vm
                         TIMEOUT ${BOARD_TEST_TIMEOUT})
    # Every build in the image meets the kernel-only cases; the builds in
    # BOARD_VM_VARIANTS run the whole suite too.
    foreach(variant IN LISTS BOARD_VM_IMAGE_BUILDS)
      set(vm_target_dir ${CMAKE_BINARY_DIR}/vm/${variant})
      file(GENERATE OUTPUT ${vm_target_dir}/board-target.txt CONTENT
        "emulator=\npointer_bytes=4\npreload_first=\nvm_server=${vm_socket}\n\
vm_launcher=$<TARGET_FILE:board-vm>\nvm_tools=/tools/${variant}\nvm_helpers=/helpers/${variant}\n")
      if(variant IN_LIST BOARD_VM_VARIANTS)
        gtest_discover_tests(blackbox_tests
          TEST_PREFIX "vm/${variant}/"
          TEST_LIST blackbox_tests_vm_${variant}
          DISCOVERY_MODE PRE_TEST
          PROPERTIES ENVIRONMENT "BOARD_TARGET_DIR=${vm_target_dir}"
                     FIXTURES_REQUIRED vm_board LABELS vm TIMEOUT ${BOARD_TEST_TIMEOUT})
      endif()
      gtest_discover_tests(vm_kernel_tests
        TEST_PREFIX "vm/${variant}/"
        TEST_LIST vm_kernel_tests_${variant}
        DISCOVERY_MODE PRE_TEST
        PROPERTIES ENVIRONMENT "BOARD_TARGET_DIR=${vm_target_dir}"
                   FIXTURES_REQUIRED vm_board LABELS vm TIMEOUT ${BOARD_TEST_TIMEOUT})
    endforeach()
  else()
    add_test(NAME vm/not-built COMMAND sh -c "echo '${BOARD_VM_SKIP_REASON}'; exit 77")
    set_tests_properties(vm/not-built PROPERTIES SKIP_RETURN_CODE 77 LABELS vm)
  endif()

  add_executable(differential_tests differential_test.cpp)
  target_link_libraries(differential_tests PRIVATE board_run GTest::gtest_main)
  add_dependencies(differential_tests blackbox_tests)
  gtest_discover_tests(differential_tests
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "BOARD_TARGET_DIR=${CMAKE_BINARY_DIR}/armel" TIMEOUT ${BOARD_TEST_TIMEOUT})
endif()

