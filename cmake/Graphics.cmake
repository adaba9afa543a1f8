# kvbase_graphics: surfaces and contexts over kvbase_gui, and their tests (offscreen platform).
file(GLOB _graphics_src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/kvbase/graphics/*.cpp)
if(NOT _graphics_src OR NOT TARGET kvbase_gui)
    return()
endif()

add_library(kvbase_graphics SHARED)
target_link_libraries(kvbase_graphics PUBLIC kvbase_gui)
ostrel_module(kvbase_graphics kvbase/graphics)
# The blitter's per-pixel select is vectorised only with these (and its target clones).
set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/kvbase/graphics/Kv2DBlitter.cpp
    PROPERTIES COMPILE_OPTIONS "-O2;-ftree-vectorize;-fvect-cost-model=dynamic")

# Tests and the demo's end-to-end run leave races inside Qt's own libraries and fontconfig's
# lifelong cache to the GUI tests' suppressions.
set(_graphics_env "QT_QPA_PLATFORM=offscreen;\
TSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/kvbase/gui/tests/tsan.supp;\
LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/kvbase/gui/tests/lsan.supp")
file(GLOB _graphics_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/kvbase/graphics/tests/*.cpp)
if(_graphics_tests)
    # The GUI tests' kit (its main starts the application, its helpers pump events) and the
    # bitmap tests' GIF writer.
    add_executable(kvbase_graphics_tests ${_graphics_tests}
        ${CMAKE_CURRENT_SOURCE_DIR}/kvbase/gui/tests/GuiTestMain.cpp
        ${CMAKE_CURRENT_SOURCE_DIR}/kvbase/gui/tests/GuiTestSupport.cpp
        ${CMAKE_CURRENT_SOURCE_DIR}/kvbase/graphics/base/tests/GifFixture.cpp)
    find_package(Qt6 REQUIRED COMPONENTS Test)
    target_link_libraries(kvbase_graphics_tests PRIVATE kvbase_graphics ostrel_testkit GIF::GIF
        Qt6::Test GTest::gtest GTest::gmock)
    target_compile_definitions(kvbase_graphics_tests PRIVATE
        OSTREL_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}"
        OSTREL_BINARY_DIR="${CMAKE_CURRENT_BINARY_DIR}")
    gtest_discover_tests(kvbase_graphics_tests
        WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
        DISCOVERY_TIMEOUT 60
        TEST_FILTER "-TwoScreens*"
        PROPERTIES TIMEOUT 120 LABELS kvbase_graphics)
    set(_surfaces_props ${CMAKE_CURRENT_BINARY_DIR}/kvbase_graphics_tests_props.cmake)
    file(WRITE ${_surfaces_props}
        "set_tests_properties(\${kvbase_graphics_tests_TESTS} PROPERTIES ENVIRONMENT \"${_graphics_env}\")\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_surfaces_props})
    # Two screens side by side, from the offscreen platform's screen list, in a process of
    # their own.
    add_test(NAME kvbase_graphics_two_screens
        COMMAND kvbase_graphics_tests --gtest_filter=TwoScreens*)
    set_tests_properties(kvbase_graphics_two_screens PROPERTIES TIMEOUT 60 LABELS kvbase_graphics
        ENVIRONMENT "${_graphics_env};KVBASE_TWO_SCREENS=1;QT_QPA_PLATFORM=offscreen:configfile=${CMAKE_CURRENT_SOURCE_DIR}/kvbase/graphics/tests/two-screens.json")
endif()

# The demo program, and its end-to-end run on a virtual X display.
add_executable(graphics_demo
    ${CMAKE_CURRENT_SOURCE_DIR}/kvbase/graphics/demo/GraphicsDemo.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/kvbase/graphics/demo/DemoWindow.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/kvbase/graphics/demo/DemoAnimation.cpp)
target_link_libraries(graphics_demo PRIVATE kvbase_graphics)
target_compile_definitions(graphics_demo PRIVATE
    OSTREL_DEMO_ASSETS="${CMAKE_CURRENT_SOURCE_DIR}/kvbase/graphics/demo/assets")
find_program(OSTREL_XVFB Xvfb)
if(OSTREL_XVFB)
    add_test(NAME kvbase_graphics_demo_e2e
        COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/kvbase/graphics/demo/demo_test.sh
            $<TARGET_FILE:graphics_demo> ${CMAKE_CURRENT_SOURCE_DIR}/kvbase/graphics/demo/assets
            ${CMAKE_CURRENT_BINARY_DIR}/graphics-demo)
    set_tests_properties(kvbase_graphics_demo_e2e PROPERTIES TIMEOUT 240
        LABELS "kvbase_graphics;e2e" RESOURCE_LOCK x_display
        ENVIRONMENT "${_graphics_env};QT_QPA_PLATFORM=xcb")
endif()
