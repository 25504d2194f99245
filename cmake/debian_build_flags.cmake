# SPDX-License-Identifier: GPL-2.0-or-later
# SPDX-FileCopyrightText: 2026 The board-tools authors
# Debian's build flags, as dpkg-buildflags gives them to its packages, with all
# of its hardening: stack protector, fortified functions, format checks, and
# for programs linked dynamically a read-only relocation table resolved at
# start (relro, bindnow). The build type keeps its own -O and -g; the source
# and build folders are mapped to ".", so the programs do not depend on where
# they were built.
option(BOARD_DEBIAN_FLAGS "Build with Debian's hardening flags from dpkg-buildflags" ON)
find_program(BOARD_DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT BOARD_DEBIAN_FLAGS OR NOT BOARD_DPKG_BUILDFLAGS OR BOARD_SANITIZE)
  return()
endif()

if(CMAKE_CROSSCOMPILING)
  set(board_debian_arch armel)
else()
  execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE board_debian_arch
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()
foreach(kind CPPFLAGS CFLAGS CXXFLAGS LDFLAGS)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
            DEB_HOST_ARCH=${board_debian_arch} ${BOARD_DPKG_BUILDFLAGS} --get ${kind}
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  list(FILTER flags EXCLUDE REGEX "^-(g|O.*|ffile-prefix-map=.*)$")
  set(board_debian_${kind} ${flags})
endforeach()
message(STATUS "Debian's build flags: ${board_debian_CPPFLAGS} ${board_debian_CFLAGS} ${board_debian_LDFLAGS}")

add_compile_options(
  ${board_debian_CPPFLAGS}
  "$<$<COMPILE_LANGUAGE:C>:${board_debian_CFLAGS}>"
  "$<$<COMPILE_LANGUAGE:CXX>:${board_debian_CXXFLAGS}>"
  -ffile-prefix-map=${PROJECT_SOURCE_DIR}=. -ffile-prefix-map=${PROJECT_BINARY_DIR}=.)
# A static program has no dynamic relocations to protect.
if(NOT BOARD_STATIC)
  add_link_options(${board_debian_LDFLAGS})
endif()
