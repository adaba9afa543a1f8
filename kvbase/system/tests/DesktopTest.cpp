/*
 * Runs KvDesktop::open against a script found first on PATH that logs each argument, checking that
 * a target full of shell syntax arrives as one unchanged argument and that open() returns false
 * when no opener is on PATH.
 */
#include "kvbase/system/KvDesktop.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "TempDirTest.h"

namespace {

class Desktop : public TempDirTest {
protected:
    // A stand-in opener first on PATH records each argument on a line of its own.
    void SetUp() override {
        TempDirTest::SetUp();
        put("xdg-open", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" +
                            path("opened.txt") + "'; done\n");
        // owner_all includes the execute bit the PATH lookup needs.
        std::filesystem::permissions(path("xdg-open"), std::filesystem::perms::owner_all);
        savedPath = getenv("PATH");
        setenv("PATH", (dir.string() + ":" + savedPath).c_str(), 1);
    }
    void TearDown() override {
        setenv("PATH", savedPath.c_str(), 1);
        TempDirTest::TearDown();
    }
    std::string waitForRecord() {
        // Polls up to 3 seconds (300 times 10 ms), then waits 50 ms so extra lines from a split
        // target would also land.
        for (int i = 0; i < 300 && get("opened.txt").empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return get("opened.txt");
    }
    std::string savedPath;
};

TEST_F(Desktop, TargetIsOneArgumentThatNoShellReads) {
    const std::string target = "http://x/a b;touch '" + path("pwned") + "' $(id) `id`";
    ASSERT_TRUE(KvDesktop::open(target.c_str()));
    EXPECT_EQ(target + "\n", waitForRecord());
    EXPECT_FALSE(std::filesystem::exists(path("pwned")));
}

TEST_F(Desktop, MissingOpenerIsReported) {
    setenv("PATH", path("nowhere").c_str(), 1);
    EXPECT_FALSE(KvDesktop::open("http://127.0.0.1/"));
}

} // namespace
