# Cross-compiles Kestrel for 32-bit ARM with Debian's armel cross toolchain
# (soft-float EABI, its libraries ARMv5TE code): the one 32-bit ARM build,
# which runs on every 32-bit Raspberry Pi, the ARMv6 Pi 1, Zero and Zero W
# too. Debian's armhf toolchain cannot make that program: its start files
# and libgcc are ARMv7 Thumb-2 code. The program is always linked
# statically, the C library and the C++ runtime with it, so it needs no
# armel library on the target: it runs on 32-bit Raspberry Pi OS (armhf),
# whose package it is (see cmake/packaging.cmake). The tests run under
# qemu-arm (qemu-user) as an ARM1176, the Pi 1's and Zero's processor, on
# which ARMv7 and Thumb-2 instructions fail.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_CXX_COMPILER arm-linux-gnueabi-g++)
# ARMv6K code, which the ARM1176 and every later Pi's processor run:
# armel's own ARMv5TE has no byte-wide atomic instructions, so the
# std::atomic<bool> that a signal handler sets would not be lock free.
# (-mtune=arm1176jzf-s gives the same code to the byte: it is left out.)
set(CMAKE_CXX_FLAGS_INIT -march=armv6k)
set(CMAKE_FIND_ROOT_PATH /usr/arm-linux-gnueabi)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Not -static-pie: armel's C library has no start file for it (rcrt1.o).
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -cpu arm1176)
# Debian ships GoogleTest for the build machine only: build it from source.
set(KESTREL_GTEST_SOURCE /usr/src/googletest)
