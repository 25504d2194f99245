# SPDX-License-Identifier: GPL-2.0-or-later
# SPDX-FileCopyrightText: 2026 The board-tools authors
# The board whatever its userland: ARMv5TE, soft float, linked statically
# against Debian's musl for armel (musl-dev:armel), so the tools need nothing
# of the board but its Linux kernel.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(BOARD_STATIC ON)

set(BOARD_TRIPLE arm-linux-gnueabi)
set(BOARD_MUSL_INCLUDE /usr/include/arm-linux-musleabi)
set(BOARD_MUSL_LIB /usr/lib/arm-linux-musleabi)

# C goes through musl's own wrapper. C++ uses the cross g++ with musl's headers
# in place of glibc's, and links through the wrapper too: the tools use no
# C++ runtime, and the cross libstdc++ is built against glibc.
set(CMAKE_C_COMPILER arm-linux-musleabi-gcc)
set(CMAKE_CXX_COMPILER ${BOARD_TRIPLE}-g++)

# The wrapper's name hides the binutils' prefix from CMake.
foreach(tool ar ranlib nm strip objcopy objdump readelf)
  string(TOUPPER ${tool} variable)
  set(CMAKE_${variable} /usr/bin/${BOARD_TRIPLE}-${tool} CACHE FILEPATH "" FORCE)
endforeach()

execute_process(COMMAND ${BOARD_TRIPLE}-gcc -print-file-name=include
                OUTPUT_VARIABLE board_gcc_include OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${BOARD_TRIPLE}-gcc -dumpversion
                OUTPUT_VARIABLE board_gcc_version OUTPUT_STRIP_TRAILING_WHITESPACE)
set(board_cxx_include /usr/${BOARD_TRIPLE}/include/c++/${board_gcc_version})

# musl ships no kernel headers: <linux/...> and <asm/...> come from the cross
# toolchain, searched after musl's. Only those folders are linked in, so no
# glibc header can stand in for one that musl lacks.
set(board_kernel_include ${CMAKE_BINARY_DIR}/kernel-headers)
file(MAKE_DIRECTORY ${board_kernel_include})
foreach(folder linux asm asm-generic)
  if(NOT EXISTS ${board_kernel_include}/${folder})
    file(CREATE_LINK /usr/${BOARD_TRIPLE}/include/${folder} ${board_kernel_include}/${folder}
         SYMBOLIC)
  endif()
endforeach()

set(board_machine "-march=armv5te -mfloat-abi=soft -mlittle-endian -fno-pie -fno-ident")
set(CMAKE_C_FLAGS_INIT "${board_machine} -idirafter ${board_kernel_include}")
# libstdc++'s <cstdio> and the like wrap the C headers and must come first; its
# configuration asks __GLIBC_PREREQ, which musl does not define.
set(CMAKE_CXX_FLAGS_INIT "${board_machine} -nostdinc \
-isystem ${board_cxx_include} -isystem ${board_cxx_include}/${BOARD_TRIPLE} \
-isystem ${BOARD_MUSL_INCLUDE} -isystem ${board_gcc_include} \
-idirafter ${board_kernel_include} '-D__GLIBC_PREREQ(a,b)=0'")
set(CMAKE_CXX_LINK_EXECUTABLE
    "<CMAKE_C_COMPILER> <FLAGS> <CMAKE_CXX_LINK_FLAGS> <LINK_FLAGS> <OBJECTS> -o <TARGET> <LINK_LIBRARIES>")
# No loader, no relocations left to protect, no build id: a few KiB per tool.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -no-pie -Wl,--gc-sections,-z,norelro,--build-id=none")

set(CMAKE_FIND_ROOT_PATH ${BOARD_MUSL_LIB} ${BOARD_MUSL_INCLUDE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Nothing of the host's libraries is needed, so no -L. An ARMv5TE processor
# (arm926) traps any instruction the board would not have.
if(NOT BOARD_QEMU_USER)
  set(BOARD_QEMU_USER qemu-arm)
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${BOARD_QEMU_USER} -cpu arm926)
