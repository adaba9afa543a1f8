# kvbase_sql: the SQL layer with its ODBC (unixODBC) and SQLite backends, and its tests.
# The tests run against real drivers and a PostgreSQL cluster that a CTest fixture starts on
# 127.0.0.1 and stops again (kvbase/sql/tests/pg-cluster).
find_package(PkgConfig REQUIRED)
pkg_check_modules(ODBC REQUIRED IMPORTED_TARGET odbc)
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)

add_library(kvbase_sql SHARED)
target_link_libraries(kvbase_sql PUBLIC kvbase PRIVATE PkgConfig::ODBC PkgConfig::SQLITE3)
ostrel_module(kvbase_sql kvbase/sql)

set(_sql_state ${CMAKE_CURRENT_BINARY_DIR}/kvbase_sql_db)
add_test(NAME kvbase_sql_db_start
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/kvbase/sql/tests/pg-cluster start ${_sql_state})
add_test(NAME kvbase_sql_db_stop
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/kvbase/sql/tests/pg-cluster stop ${_sql_state})
set_tests_properties(kvbase_sql_db_start PROPERTIES FIXTURES_SETUP kvbase_sql_db TIMEOUT 120)
set_tests_properties(kvbase_sql_db_stop PROPERTIES FIXTURES_CLEANUP kvbase_sql_db TIMEOUT 60)

file(GLOB _sql_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/kvbase/sql/tests/*.cpp)
add_executable(kvbase_sql_tests ${_sql_tests})
target_link_libraries(kvbase_sql_tests PRIVATE kvbase_sql PkgConfig::ODBC PkgConfig::SQLITE3
    GTest::gtest GTest::gmock GTest::gtest_main)
target_compile_definitions(kvbase_sql_tests PRIVATE
    OSTREL_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}"
    OSTREL_BINARY_DIR="${CMAKE_CURRENT_BINARY_DIR}")
gtest_discover_tests(kvbase_sql_tests
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300)
# The tests are known only after discovery; this file runs after the discovered list is loaded.
# The SQLite ODBC driver leaks in SQLConnect; its frames are found only with slow unwinding.
set(_sql_props ${CMAKE_CURRENT_BINARY_DIR}/kvbase_sql_tests_props.cmake)
file(WRITE ${_sql_props} "set_tests_properties(\${kvbase_sql_tests_TESTS} PROPERTIES
    FIXTURES_REQUIRED kvbase_sql_db
    ENVIRONMENT \"ODBCINI=${_sql_state}/odbc.ini;\
LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/kvbase/sql/tests/lsan.supp:fast_unwind_on_malloc=0\")
")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_sql_props})
