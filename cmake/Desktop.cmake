# The desktop program's own parts (settings, error log, autostart, tray, single instance,
# session end) and their tests, offscreen.
if(NOT TARGET kvbase_gui)
    return()
endif()

file(GLOB _desktop_src CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/frontends/gui/*.cpp)
list(FILTER _desktop_src EXCLUDE REGEX "/(main|DlgMain|DlgMainResources|ControlMapper)\\.cpp$")
add_library(ostrel_desktop STATIC ${_desktop_src})
target_link_libraries(ostrel_desktop PUBLIC kvbase_gui ostrel_engine)

file(GLOB _desktop_tests CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/frontends/gui/tests/*.cpp)
list(FILTER _desktop_tests EXCLUDE REGEX "/DlgMainTest\\.cpp$")
add_executable(frontends_gui_tests ${_desktop_tests}
    ${PROJECT_SOURCE_DIR}/kvbase/gui/tests/GuiTestSupport.cpp)
target_link_libraries(frontends_gui_tests PRIVATE ostrel_desktop ostrel_testkit
    GTest::gtest GTest::gmock)
set(_desktop_env "QT_QPA_PLATFORM=offscreen;\
TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/kvbase/gui/tests/tsan.supp;\
LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/kvbase/gui/tests/lsan.supp")
gtest_discover_tests(frontends_gui_tests
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300 LABELS desktop ENVIRONMENT "${_desktop_env}")
