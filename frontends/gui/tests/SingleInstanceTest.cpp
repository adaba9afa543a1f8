#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "frontends/gui/SingleInstance.h"

// The name is held while the first object lives and free again once it is gone; a different
// name is independent.
TEST(SingleInstance, OneHolderPerNameUntilItGoes) {
    const std::string name = "ostrel-test-" + std::to_string(::getpid());
    {
        SingleInstance first(name.c_str());
        EXPECT_FALSE(first.isAlreadyRunning());
        SingleInstance second(name.c_str());
        EXPECT_TRUE(second.isAlreadyRunning());
        SingleInstance other((name + "-other").c_str());
        EXPECT_FALSE(other.isAlreadyRunning());
    }
    SingleInstance again(name.c_str());
    EXPECT_FALSE(again.isAlreadyRunning());
}
