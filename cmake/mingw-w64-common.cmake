# Shared part of the MinGW-w64 toolchain files: the caller sets
# PLUGINS_MINGW_TRIPLE and CMAKE_SYSTEM_PROCESSOR first.
#
# The compilers with the POSIX thread model are preferred: their libstdc++
# has std::mutex and std::thread, which the test programs use. The C and C++
# runtimes and winpthread are linked statically, so a plug-in imports only the
# host libraries (libmx.dll, libmex.dll) and system DLLs.
set(CMAKE_SYSTEM_NAME Windows)

find_program(PLUGINS_MINGW_CC NAMES ${PLUGINS_MINGW_TRIPLE}-gcc-posix ${PLUGINS_MINGW_TRIPLE}-gcc REQUIRED)
find_program(PLUGINS_MINGW_CXX NAMES ${PLUGINS_MINGW_TRIPLE}-g++-posix ${PLUGINS_MINGW_TRIPLE}-g++ REQUIRED)
set(CMAKE_C_COMPILER ${PLUGINS_MINGW_CC})
set(CMAKE_CXX_COMPILER ${PLUGINS_MINGW_CXX})
find_program(CMAKE_RC_COMPILER ${PLUGINS_MINGW_TRIPLE}-windres)
find_program(CMAKE_DLLTOOL ${PLUGINS_MINGW_TRIPLE}-dlltool)
find_program(PLUGINS_OBJDUMP ${PLUGINS_MINGW_TRIPLE}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${PLUGINS_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# GCC for Windows keeps 32- and 64-byte vectors (AVX, AVX-512) on a stack that
# it aligns to 16 bytes only, yet spills them with aligned moves, which fault.
# Encoding every vector move as an unaligned one makes such spills safe and
# costs nothing on processors that have these vectors.
set(PLUGINS_MINGW_FLAGS "-Wa,-muse-unaligned-vector-move")
set(CMAKE_C_FLAGS_INIT "${PLUGINS_MINGW_FLAGS} ${PLUGINS_MINGW_ARCH_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${PLUGINS_MINGW_FLAGS} ${PLUGINS_MINGW_ARCH_FLAGS}")

# Static runtimes everywhere; symbols of static libraries are never exported
# from a DLL, so a plug-in's export table holds only its entry.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -Wl,--exclude-libs,ALL")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -Wl,--exclude-libs,ALL")

# Host import libraries, GoogleTest from source and per-plug-in export
# definitions (cmake/CrossBuild.cmake), right after project().
set(CMAKE_PROJECT_streamPlugins_INCLUDE ${CMAKE_CURRENT_LIST_DIR}/CrossBuild.cmake)
