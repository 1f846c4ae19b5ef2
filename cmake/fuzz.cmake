# The libFuzzer targets, one per fuzz/fuzz_*.cc, built with
#   cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
#         -DKESTREL_FUZZ=ON -DKESTREL_TESTS=OFF && ninja -C build-fuzz kestrel_fuzzers
# and run for a bounded time by tools/fuzz.sh. Clang only: libFuzzer ships
# with its compiler runtime (Debian: libclang-rt-14-dev).
#
# The fuzzer only finds its way into the code it can see: the project's
# libraries must carry the coverage instrumentation (-fsanitize=fuzzer-no-link)
# and the sanitizers too, not just the fuzz targets. This file is included at
# the end of CMakeLists.txt, after every library is defined, so
# add_compile_options would come too late; instead the flags are put on each
# library and program already defined in the top directory. Programs that link
# those libraries (kestrel, the benchmark, the tests when enabled) get the
# sanitizer runtimes at link time, without libFuzzer's main. Doing it here
# rather than through CMAKE_CXX_FLAGS keeps a plain -DKESTREL_FUZZ=ON
# configuration complete, whoever runs it.

if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "KESTREL_FUZZ needs clang++ for libFuzzer; configure with -DCMAKE_CXX_COMPILER=clang++")
endif()

set(KESTREL_FUZZ_SANITIZERS address,undefined)
set(KESTREL_FUZZ_COMMON_FLAGS -fno-sanitize-recover=all -fno-omit-frame-pointer)

get_property(kestrel_targets DIRECTORY ${CMAKE_SOURCE_DIR} PROPERTY BUILDSYSTEM_TARGETS)
foreach(target ${kestrel_targets})
  get_target_property(type ${target} TYPE)
  # The object libraries too: the tests' precompiled header is one, and the
  # tests that reuse it must see it compiled with their own flags.
  if(type MATCHES "^(STATIC_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
    target_compile_options(${target} PRIVATE
      -fsanitize=fuzzer-no-link,${KESTREL_FUZZ_SANITIZERS} ${KESTREL_FUZZ_COMMON_FLAGS})
  endif()
  if(type STREQUAL "EXECUTABLE")
    target_link_options(${target} PRIVATE -fsanitize=fuzzer-no-link,${KESTREL_FUZZ_SANITIZERS})
  endif()
endforeach()

# One fuzz target from fuzz/<name>.cc, linked with the given libraries.
function(kestrel_fuzz_target name)
  add_executable(${name} ${CMAKE_SOURCE_DIR}/fuzz/${name}.cc)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARGN})
  target_compile_options(${name} PRIVATE
    -fsanitize=fuzzer,${KESTREL_FUZZ_SANITIZERS} ${KESTREL_FUZZ_COMMON_FLAGS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,${KESTREL_FUZZ_SANITIZERS})
  add_dependencies(kestrel_fuzzers ${name})
endfunction()

add_custom_target(kestrel_fuzzers)
kestrel_fuzz_target(fuzz_configuration kestrel_input kestrel_testing)
kestrel_fuzz_target(fuzz_user_file kestrel_input kestrel_testing)
kestrel_fuzz_target(fuzz_text_to_number kestrel_common)
kestrel_fuzz_target(fuzz_bulletin_row kestrel_bulletin)
