# Cross-compiles Kestrel for arm-linux-gnueabihf with Debian's cross toolchain; the
# tests run under qemu-arm (qemu-user). Programs are linked statically so the
# emulator needs no target libraries, unless KESTREL_CROSS_SHARED is ON: the
# Debian package's build (tools/test-cross-deb.sh) links against the
# target's shared libraries like the native package, and
# `qemu-arm -L /usr/arm-linux-gnueabihf` runs that program here.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_FIND_ROOT_PATH /usr/arm-linux-gnueabihf)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Compiler checks see the same switch.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KESTREL_CROSS_SHARED)
if(NOT KESTREL_CROSS_SHARED)
  set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm)
# Debian ships GoogleTest for the build machine only: build it from source.
set(KESTREL_GTEST_SOURCE /usr/src/googletest)
