# Cross build for 64-bit Windows (plug-ins named <name>.mexw64):
#   cmake -S . -B build/windows-x86_64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# Test programs run under Wine: PLUGINS_WINE when given (tools/build-windows.sh
# passes the Wine it finds), else Debian's wine64 when it is installed.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(PLUGINS_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)

if(PLUGINS_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PLUGINS_WINE})
elseif(EXISTS /usr/lib/wine/wine64)
  set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
endif()
