# Cross-compiles Kestrel for 64-bit Windows with Debian's MinGW-w64; the
# tests run under Wine (tools/windows-test.sh). The -posix compilers: their
# thread model gives GoogleTest the std::mutex and std::thread it needs.
# Programs are linked statically, so kestrel.exe needs no MinGW DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
# Debian ships GoogleTest for the build machine only: build it from source.
set(KESTREL_GTEST_SOURCE /usr/src/googletest)
