#ifndef TESTING_PHPENVIRONMENT_H
#define TESTING_PHPENVIRONMENT_H

#include <mutex>

#include <gtest/gtest.h>

#include "gateways/PhpBridge.h"

// PHP's process state is started once for the whole test program (an engine starts and ends it
// counted, so it never drops to zero in between) and ended after the last test.
class PhpEnvironment : public ::testing::Environment {
public:
    static void ensureStarted() {
        static std::once_flag once;
        std::call_once(once, [] {
            startupPhp(OSTREL_SOURCE_DIR "/cfg");
            started() = true;
        });
    }
    void TearDown() override {
        if (started()) {
            shutdownPhp();
            started() = false;
        }
    }

private:
    static bool& started() {
        static bool value = false;
        return value;
    }
};

#endif
