# OSTREL_FUZZ: instrument the whole build for libFuzzer with ASan and UBSan (clang only).
# Included right after the common compile options, so that every library the fuzz targets link
# (kvbase, ostrel_engine) carries coverage feedback and the sanitizers.
option(OSTREL_FUZZ "Build the libFuzzer targets in fuzz/ (clang)" OFF)
if(NOT OSTREL_FUZZ)
    return()
endif()
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR NOT CMAKE_C_COMPILER_ID STREQUAL "Clang")
    message(WARNING "OSTREL_FUZZ needs clang (CC=clang CXX=clang++); fuzz targets are not built")
    return()
endif()
if(OSTREL_SANITIZE STREQUAL "thread")
    message(FATAL_ERROR "OSTREL_FUZZ runs under ASan and UBSan; it cannot be combined with TSan")
endif()
# Long campaigns may drop ASan (about three times the speed); make fuzz keeps both.
set(OSTREL_FUZZ_SANITIZERS "address,undefined" CACHE STRING
    "Sanitizers of the fuzz build, comma-separated")
set(OSTREL_FUZZ_ACTIVE ON)
add_compile_options(-fsanitize=fuzzer-no-link,${OSTREL_FUZZ_SANITIZERS} -fno-sanitize-recover=all
    -fno-omit-frame-pointer -g)
add_link_options(-fsanitize=${OSTREL_FUZZ_SANITIZERS})
