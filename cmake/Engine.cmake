# The server engine, its gateways and the front ends.
file(GLOB _engine_src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/server/*.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/gateways/*.cpp)
if(NOT _engine_src)
    return()
endif()

# PHP's embedding library (Debian: libphp8.2-embed, headers from php8.2-dev).
find_program(PHP_CONFIG NAMES php-config8.2 php-config REQUIRED)
execute_process(COMMAND ${PHP_CONFIG} --include-dir
    OUTPUT_VARIABLE PHP_INCLUDE_DIR OUTPUT_STRIP_TRAILING_WHITESPACE)
find_library(PHP_EMBED_LIBRARY NAMES php8.2 php PATHS /usr/lib REQUIRED)
add_library(php_embed INTERFACE)
target_include_directories(php_embed SYSTEM INTERFACE
    ${PHP_INCLUDE_DIR} ${PHP_INCLUDE_DIR}/main ${PHP_INCLUDE_DIR}/TSRM
    ${PHP_INCLUDE_DIR}/Zend ${PHP_INCLUDE_DIR}/ext ${PHP_INCLUDE_DIR}/ext/date/lib)
target_link_libraries(php_embed INTERFACE ${PHP_EMBED_LIBRARY})

add_library(ostrel_engine STATIC)
target_link_libraries(ostrel_engine PUBLIC kvbase php_embed)
foreach(dir server gateways)
    ostrel_module(ostrel_engine ${dir})
    ostrel_tests(${dir} ostrel_engine)
endforeach()

file(GLOB _console_src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/frontends/console/*.cpp)
if(_console_src)
    add_executable(ostrel_cmd ${_console_src})
    target_link_libraries(ostrel_cmd PRIVATE ostrel_engine)
    ostrel_tests(frontends/console ostrel_engine)
endif()

if(TARGET ostrel_cmd)
    if(TARGET frontends_console_tests)
        add_dependencies(frontends_console_tests ostrel_cmd)
    endif()
    include(GNUInstallDirs)
    # The program finds libkvbase beside itself after installation.
    set_target_properties(ostrel_cmd PROPERTIES
        INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
    install(TARGETS ostrel_cmd RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(TARGETS kvbase LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
    install(DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/cfg ${CMAKE_CURRENT_SOURCE_DIR}/www
        DESTINATION ${CMAKE_INSTALL_DATADIR}/ostrel)
endif()
