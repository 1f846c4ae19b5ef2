# Cross-compiles Kestrel for i686-linux-gnu (32-bit x86) with Debian's cross
# toolchain: the target without a 128-bit integer type whose x87 the
# extended arithmetic is checked against. The tests run under qemu-i386
# (qemu-user), not the kernel's own 32-bit support, which a build machine
# need not have. Programs are linked statically so the emulator needs no
# target libraries, unless KESTREL_CROSS_SHARED is ON: then
# `qemu-i386 -L /usr/i686-linux-gnu` runs a program linked against the
# target's shared C and C++ libraries.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)
# GCC 12 for this target warns of overlapping copies inside std::string's
# inlined operator+ that cannot happen (its -Wrestrict false positive at
# -O3); every other build keeps the warning.
set(CMAKE_CXX_FLAGS_INIT -Wno-restrict)
set(CMAKE_FIND_ROOT_PATH /usr/i686-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Compiler checks see the same switch.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KESTREL_CROSS_SHARED)
if(NOT KESTREL_CROSS_SHARED)
  set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-i386)
# Debian ships GoogleTest for the build machine only: build it from source.
set(KESTREL_GTEST_SOURCE /usr/src/googletest)
