# The compiler flags of the fuzzing build (MIRELDA_FUZZ, scripts/fuzz.sh):
# every library the targets link is compiled with libFuzzer's coverage
# instrumentation, AddressSanitizer and UndefinedBehaviorSanitizer, so that a
# fault anywhere in our readers stops the run with its input.  Clang only.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "MIRELDA_FUZZ needs clang (configure with CC=clang CXX=clang++)")
endif()
set(MIRELDA_FUZZ_FLAGS -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                       -fno-omit-frame-pointer)
add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:${MIRELDA_FUZZ_FLAGS}>")
add_link_options(-fsanitize=address,undefined)

# libbacktrace's header lies in g++'s own include folder, beside g++'s
# builtin headers that clang must not take in place of its own: clang gets a
# folder that holds that one header.
get_filename_component(mirelda_gcc_lib_dir ${MIRELDA_LIBBACKTRACE} DIRECTORY)
file(COPY ${mirelda_gcc_lib_dir}/include/backtrace.h DESTINATION ${PROJECT_BINARY_DIR}/gcc-include)
set(MIRELDA_GCC_INCLUDE ${PROJECT_BINARY_DIR}/gcc-include)
