# 32-bit x86 Linux build of the embedded host, the plug-ins (<name>.mexglx)
# and the test programs, run under qemu-i386 where the kernel cannot run
# 32-bit programs itself:
#   cmake -S . -B build/i386 -DCMAKE_TOOLCHAIN_FILE=cmake/linux-i386.cmake \
#         -DPLUGINS_BUILD_BENCH=OFF -DPLUGINS_BUILD_DEMO=OFF
#
# Doubles are computed in SSE2 registers, one rounding per operation, so
# results are bit-identical to the 64-bit build: the flags for that are
# cmake/compileFlags.txt's x86-32 line, which CMakeLists.txt adds.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)

set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT "-m32")
set(CMAKE_CXX_FLAGS_INIT "-m32")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")

find_program(PLUGINS_QEMU_I386 qemu-i386)
if(PLUGINS_QEMU_I386)
  # -L /: the i386 loader and libraries come from this machine's multilib.
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PLUGINS_QEMU_I386} -L /)
endif()

# GoogleTest from source, built -m32 (cmake/CrossBuild.cmake).
set(CMAKE_PROJECT_streamPlugins_INCLUDE ${CMAKE_CURRENT_LIST_DIR}/CrossBuild.cmake)
