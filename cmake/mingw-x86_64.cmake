# Cross-builds the 64-bit Windows library with MinGW-w64, as mingw-i686.cmake does the 32-bit one:
# programs by the posix-thread compiler, the library's objects and DLLs by the win32-thread one.
# The tests run under 64-bit Wine, whose loader Debian's wine wrapper does not pick while 32-bit
# Wine is installed too.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(MULTILANG_LIBRARY_CXX_COMPILER x86_64-w64-mingw32-g++-win32)
set(MULTILANG_WINE_ARCH win64)
set(MULTILANG_WINE_LOADER /usr/lib/wine/wine64)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Prefixes named by CMAKE_PREFIX_PATH (an installed MultiLang) are roots too: find_package finds
# packages there, and still none of the build machine's own.
list(APPEND CMAKE_FIND_ROOT_PATH ${CMAKE_PREFIX_PATH})
