#include <gtest/gtest.h>

#include <cstdio>

#include "frontends/gui/SessionEnd.h"
#include "kvbase/core/KvException.h"
#include "kvbase/system/KvSystem.h"

// As in the program: the session-end signals are blocked before any thread exists, and one
// application on the offscreen platform serves every test.
int main(int argc, char** argv) {
    SessionEnd::blockSignals();
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests)) {
        return RUN_ALL_TESTS();
    }
    try {
        KvSystem::startup("OstrelDesktopTests", argc, argv);
    } catch (const KvException& e) {
        std::fprintf(stderr, "start-up failed: %s\n", e.toString().c_str());
        return 2;
    }
    return RUN_ALL_TESTS();
}
