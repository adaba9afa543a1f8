# kvbase_graphics: surfaces, the graphics window and its drawable objects, over kvbase_gui.
file(GLOB _graphics_src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/kvbase/graphics/*.cpp)
if(NOT _graphics_src OR NOT TARGET kvbase_gui)
    return()
endif()

add_library(kvbase_graphics SHARED)
target_link_libraries(kvbase_graphics PUBLIC kvbase_gui)
ostrel_module(kvbase_graphics kvbase/graphics)

file(GLOB _graphics_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/kvbase/graphics/tests/*.cpp)
if(_graphics_tests)
    # The GUI tests' kit: one application on the offscreen platform, probes in child processes.
    add_executable(kvbase_graphics_tests ${_graphics_tests}
        ${CMAKE_CURRENT_SOURCE_DIR}/kvbase/gui/tests/GuiTestMain.cpp
        ${CMAKE_CURRENT_SOURCE_DIR}/kvbase/gui/tests/GuiTestSupport.cpp)
    find_package(Qt6 REQUIRED COMPONENTS Test)
    target_link_libraries(kvbase_graphics_tests PRIVATE kvbase_graphics Qt6::Test GTest::gtest
        GTest::gmock)
    target_compile_definitions(kvbase_graphics_tests PRIVATE
        OSTREL_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}"
        OSTREL_BINARY_DIR="${CMAKE_CURRENT_BINARY_DIR}")
    set(_graphics_env "QT_QPA_PLATFORM=offscreen;\
TSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/kvbase/gui/tests/tsan.supp;\
LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/kvbase/gui/tests/lsan.supp")
    gtest_discover_tests(kvbase_graphics_tests
        WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
        DISCOVERY_TIMEOUT 60
        PROPERTIES TIMEOUT 120 LABELS kvbase_graphics)
    set(_graphics_props ${CMAKE_CURRENT_BINARY_DIR}/kvbase_graphics_tests_props.cmake)
    file(WRITE ${_graphics_props}
        "set_tests_properties(\${kvbase_graphics_tests_TESTS} PROPERTIES ENVIRONMENT \"${_graphics_env}\")\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_graphics_props})
endif()
