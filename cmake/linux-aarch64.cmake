# 64-bit ARM Linux build of the embedded host, the plug-ins and the test
# programs, run under qemu-aarch64:
#   cmake -S . -B build/aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/linux-aarch64.cmake \
#         -DPLUGINS_BUILD_BENCH=OFF -DPLUGINS_BUILD_DEMO=OFF [-DPLUGINS_AARCH64_COMPILER=gcc]
#
# The compiler: clang (default) with --target=aarch64-linux-gnu, or Debian's
# cross g++ (aarch64-linux-gnu-g++, package g++-aarch64-linux-gnu), which
# Debian does not let share a machine with g++-multilib (the i386 and win32
# suites). Both take the C and C++ libraries of the target from Debian's
# arm64 cross packages (libc6-dev-arm64-cross, libstdc++-12-dev-arm64-cross).
#
# Fused multiply-add is part of the base instruction set here and both
# compilers fuse a*b+c unless told not to: the exact arithmetic rests on
# -ffp-contract=off (cmake/compileFlags.txt) and the kernels' exact-arithmetic
# regions, which tools/suites/aarch64.sh checks.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(PLUGINS_AARCH64_COMPILER clang CACHE STRING "clang or gcc")
if(PLUGINS_AARCH64_COMPILER STREQUAL "gcc")
  set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
  set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
elseif(PLUGINS_AARCH64_COMPILER STREQUAL "clang")
  set(CMAKE_C_COMPILER clang)
  set(CMAKE_CXX_COMPILER clang++)
  set(CMAKE_C_COMPILER_TARGET aarch64-linux-gnu)
  set(CMAKE_CXX_COMPILER_TARGET aarch64-linux-gnu)
else()
  message(FATAL_ERROR "PLUGINS_AARCH64_COMPILER must be clang or gcc, not '${PLUGINS_AARCH64_COMPILER}'")
endif()

find_program(PLUGINS_QEMU_AARCH64 qemu-aarch64)
if(PLUGINS_QEMU_AARCH64)
  # -L: the aarch64 loader and libraries come from the cross packages.
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PLUGINS_QEMU_AARCH64} -L /usr/aarch64-linux-gnu)
endif()

# GoogleTest from source, built for aarch64 (cmake/CrossBuild.cmake).
set(CMAKE_PROJECT_streamPlugins_INCLUDE ${CMAKE_CURRENT_LIST_DIR}/CrossBuild.cmake)
