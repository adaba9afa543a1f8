# libFuzzer targets (fuzz/fuzz_*.cpp), built only with -DOSTREL_FUZZ=ON and clang; the whole
# build is then instrumented by cmake/FuzzFlags.cmake. fuzz/run builds and runs them.
if(NOT OSTREL_FUZZ_ACTIVE)
    return()
endif()

# name, then the libraries it links.
function(ostrel_fuzz_target name)
    add_executable(${name} ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/${name}.cpp)
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name} PRIVATE ${ARGN})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
    list(APPEND OSTREL_FUZZ_TARGETS ${name})
    set(OSTREL_FUZZ_TARGETS ${OSTREL_FUZZ_TARGETS} PARENT_SCOPE)
endfunction()

set(OSTREL_FUZZ_TARGETS)
ostrel_fuzz_target(fuzz_init_file kvbase)
ostrel_fuzz_target(fuzz_repository kvbase)
ostrel_fuzz_target(fuzz_request ostrel_http)
ostrel_fuzz_target(fuzz_path_decoder ostrel_http)
ostrel_fuzz_target(fuzz_chunked ostrel_http)
ostrel_fuzz_target(fuzz_cgi_header ostrel_gateways)
ostrel_fuzz_target(fuzz_site_tables ostrel_engine)
add_custom_target(fuzz_targets DEPENDS ${OSTREL_FUZZ_TARGETS})
