# Cross build for 32-bit Windows (plug-ins named <name>.mexw32):
#   cmake -S . -B build/windows-i686 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake
#
# Doubles are computed in SSE2 registers, one rounding per operation as in the
# 64-bit build (cmake/compileFlags.txt's x86-32 line, which CMakeLists.txt adds).
# The 32-bit Windows calling convention promises only 4-byte stack alignment,
# so functions realign their stack where they keep 16-byte values on it.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(PLUGINS_MINGW_TRIPLE i686-w64-mingw32)
set(PLUGINS_MINGW_ARCH_FLAGS "-mstackrealign")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
