# 64-bit ARM Linux build of the embedded host, the plug-ins and the test
# programs with Debian's cross compiler, run under qemu-aarch64:
#   cmake -S . -B build/aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/linux-aarch64.cmake \
#         -DPLUGINS_BUILD_BENCH=OFF -DPLUGINS_BUILD_DEMO=OFF
#
# FMA is part of the base instruction set here and GCC fuses a*b+c into one
# rounding unless told not to: the exact arithmetic rests on
# -ffp-contract=off (cmake/compileFlags.txt) and the kernels' exact-arithmetic
# regions, which tools/suites/aarch64.sh checks.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

find_program(PLUGINS_QEMU_AARCH64 qemu-aarch64)
if(PLUGINS_QEMU_AARCH64)
  # -L: the aarch64 loader and libraries come from the cross toolchain.
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PLUGINS_QEMU_AARCH64} -L /usr/aarch64-linux-gnu)
endif()

# GoogleTest from source, built for aarch64 (cmake/CrossBuild.cmake).
set(CMAKE_PROJECT_streamPlugins_INCLUDE ${CMAKE_CURRENT_LIST_DIR}/CrossBuild.cmake)
