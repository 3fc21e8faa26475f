# Cross-builds the 32-bit Windows DLL with mingw-w64 (see mingw-w64.cmake).
set(CMAKE_SYSTEM_PROCESSOR x86)
set(ZIB_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
