# kvbase_gui: the window toolkit over Qt 6 Widgets, and its tests (offscreen platform).
file(GLOB _gui_src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/kvbase/gui/*.cpp)
if(NOT _gui_src)
    return()
endif()

find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets)
find_package(GIF 5 REQUIRED)

add_library(kvbase_gui SHARED)
target_link_libraries(kvbase_gui PUBLIC kvbase Qt6::Core Qt6::Gui Qt6::Widgets PRIVATE GIF::GIF)
ostrel_module(kvbase_gui kvbase/gui)
ostrel_module(kvbase_gui kvbase/gui/platform)
# Bitmaps, palettes and regions: panels, menus and image lists use them.
ostrel_module(kvbase_gui kvbase/graphics/base)

file(GLOB _gui_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/kvbase/gui/tests/*.cpp)
# The kit every GUI test program shares: its main (start-up on the offscreen platform), probes,
# test dialogs and the loop helpers.
set(_gui_kit_regex "/(GuiTestMain|[A-Za-z]*TestSupport)\\.cpp$")
set(_gui_kit ${_gui_tests})
list(FILTER _gui_kit INCLUDE REGEX "${_gui_kit_regex}")
list(FILTER _gui_tests EXCLUDE REGEX "${_gui_kit_regex}")
if(_gui_tests)
    find_package(Qt6 REQUIRED COMPONENTS Test)
    add_library(kvbase_gui_testkit STATIC ${_gui_kit})
    target_link_libraries(kvbase_gui_testkit PUBLIC kvbase_gui Qt6::Test GTest::gtest GTest::gmock)
    set(OSTREL_GUI_TEST_ENV "QT_QPA_PLATFORM=offscreen;\
TSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/kvbase/gui/tests/tsan.supp;\
LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/kvbase/gui/tests/lsan.supp")
    add_executable(kvbase_gui_tests ${_gui_tests})
    target_link_libraries(kvbase_gui_tests PRIVATE kvbase_gui_testkit ostrel_testkit)
    target_compile_definitions(kvbase_gui_tests PRIVATE
        OSTREL_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}"
        OSTREL_BINARY_DIR="${CMAKE_CURRENT_BINARY_DIR}")
    # Qt's own libraries are the only thing the thread sanitizer may leave out; fontconfig's
    # configuration cache the only leak.
    set(_gui_env "${OSTREL_GUI_TEST_ENV}")
    gtest_discover_tests(kvbase_gui_tests
        WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
        DISCOVERY_TIMEOUT 60
        TEST_FILTER "-FontDpi120.*"
        PROPERTIES TIMEOUT 120 LABELS kvbase_gui)
    # The tests are known only after discovery; this file runs after the discovered list.
    set(_gui_props ${CMAKE_CURRENT_BINARY_DIR}/kvbase_gui_tests_props.cmake)
    file(WRITE ${_gui_props}
        "set_tests_properties(\${kvbase_gui_tests_TESTS} PROPERTIES ENVIRONMENT \"${_gui_env}\")\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_gui_props})
    # Fonts on a 120 dpi screen, in a process of their own.
    add_test(NAME kvbase_gui_font_dpi120
        COMMAND kvbase_gui_tests --gtest_filter=FontDpi120.*:Font.*)
    set_tests_properties(kvbase_gui_font_dpi120 PROPERTIES TIMEOUT 60 LABELS kvbase_gui
        ENVIRONMENT "${_gui_env};QT_ENABLE_HIGHDPI_SCALING=0;QT_FONT_DPI=120")
endif()

# Bitmaps, palettes and regions, on the GUI tests' main and helpers. Bad input must be refused
# before anything is allocated: under ASan an allocation over 512 MB aborts the run.
file(GLOB _graphics_base_tests CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/kvbase/graphics/base/tests/*.cpp)
if(_graphics_base_tests)
    add_executable(kvbase_graphics_base_tests ${_graphics_base_tests}
        ${CMAKE_CURRENT_SOURCE_DIR}/kvbase/gui/tests/GuiTestMain.cpp
        ${CMAKE_CURRENT_SOURCE_DIR}/kvbase/gui/tests/GuiTestSupport.cpp)
    target_link_libraries(kvbase_graphics_base_tests PRIVATE kvbase_gui ostrel_testkit GIF::GIF
        GTest::gtest GTest::gmock)
    gtest_discover_tests(kvbase_graphics_base_tests
        WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
        DISCOVERY_TIMEOUT 60
        PROPERTIES TIMEOUT 120 LABELS kvbase_gui)
    set(_graphics_props ${CMAKE_CURRENT_BINARY_DIR}/kvbase_graphics_base_tests_props.cmake)
    file(WRITE ${_graphics_props}
        "set_tests_properties(\${kvbase_graphics_base_tests_TESTS} PROPERTIES ENVIRONMENT \"${_gui_env}\" \
ENVIRONMENT_MODIFICATION \"ASAN_OPTIONS=path_list_append:max_allocation_size_mb=512\")\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_graphics_props})
endif()
