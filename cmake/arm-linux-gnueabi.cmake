# SPDX-License-Identifier: GPL-2.0-or-later
# SPDX-FileCopyrightText: 2026 The board-tools authors
# The board: 32-bit little-endian ARM (ARMv5TE, soft float), Debian's armel.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(BOARD_TRIPLE arm-linux-gnueabi)
set(CMAKE_C_COMPILER ${BOARD_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${BOARD_TRIPLE}-g++)
set(CMAKE_C_FLAGS_INIT "-march=armv5te -mfloat-abi=soft -mlittle-endian")
set(CMAKE_CXX_FLAGS_INIT "-march=armv5te -mfloat-abi=soft -mlittle-endian")

set(CMAKE_FIND_ROOT_PATH /usr/${BOARD_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Target programs run on this machine under user-mode emulation: the host
# build names the qemu-arm (cmake/static_qemu_user.cmake).
if(NOT BOARD_QEMU_USER)
  set(BOARD_QEMU_USER qemu-arm)
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${BOARD_QEMU_USER} -L /usr/${BOARD_TRIPLE})
