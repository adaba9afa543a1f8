#include <gtest/gtest.h>

#include <cstdio>

#include "kvbase/core/KvException.h"
#include "kvbase/gui/tests/GuiTestSupport.h"
#include "kvbase/system/KvSystem.h"

// The tests share one application on the offscreen platform. A few scenarios need a process
// of their own before start-up (GuiTestSupport.h): the test re-runs this program with
// KVBASE_GUI_PROBE set.
int main(int argc, char** argv) {
    if (const char* probe = std::getenv("KVBASE_GUI_PROBE")) {
        return guitest::runProbe(probe, argc, argv);
    }
    ::testing::InitGoogleTest(&argc, argv);
    // Listing needs no display.
    if (::testing::GTEST_FLAG(list_tests)) {
        return RUN_ALL_TESTS();
    }
    try {
        KvSystem::startup(guitest::ApplicationName, argc, argv);
    } catch (const KvException& e) {
        std::fprintf(stderr, "start-up failed: %s\n", e.toString().c_str());
        return 2;
    }
    return RUN_ALL_TESTS();
}
