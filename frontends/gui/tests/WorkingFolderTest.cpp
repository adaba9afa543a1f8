#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "frontends/gui/WorkingFolder.h"
#include "kvbase/core/KvException.h"
#include "testing/TempFolder.h"
#include "testing/TestFiles.h"

namespace fs = std::filesystem;

namespace {

// Points the user's settings folder into a temporary folder for one test.
class WorkingFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // setenv changes the whole process, so the old value is kept for TearDown to restore, or
        // to unset the variable if there was none.
        const char* old = std::getenv("XDG_CONFIG_HOME");
        hadConfig = old != nullptr;
        oldConfig = hadConfig ? old : "";
        ::setenv("XDG_CONFIG_HOME", (temp.path / "config").c_str(), 1);
        temp.file("installed/share/cfg/init.txt", "httpPort = 8080\r\n");
        temp.file("installed/share/cfg/mime.txt", "html text/html\r\n");
        temp.file("installed/share/www/index.html", "hello");
        fs::create_directories(temp.path / "installed/bin");
    }
    void TearDown() override {
        if (hadConfig) {
            ::setenv("XDG_CONFIG_HOME", oldConfig.c_str(), 1);
        } else {
            ::unsetenv("XDG_CONFIG_HOME");
        }
    }

    std::string choose() {
        return WorkingFolder::choose((temp.path / "installed/bin").c_str(),
                                     (temp.path / "installed/share").c_str())
            .c_str();
    }

    TempFolder temp;
    bool hadConfig = false;
    std::string oldConfig;
};

} // namespace

TEST_F(WorkingFolderTest, ProgramFolderWithCfgIsUsedAsItIs) {
    // Even an empty cfg/init.txt is enough, and no user folder is made.
    temp.file("installed/bin/cfg/init.txt", "");
    EXPECT_EQ((temp.path / "installed/bin").string(), choose());
    EXPECT_FALSE(fs::exists(temp.path / "config"));
}

// The share folder's cfg and www are copied into XDG_CONFIG_HOME/ostrel on the first call.
TEST_F(WorkingFolderTest, InstalledProgramSeedsTheUserFolderOnceAndKeepsItsChanges) {
    const fs::path user = temp.path / "config/ostrel";
    EXPECT_EQ(user.string(), choose());
    EXPECT_EQ("httpPort = 8080\r\n", readFile(user / "cfg/init.txt"));
    EXPECT_EQ("html text/html\r\n", readFile(user / "cfg/mime.txt"));
    EXPECT_EQ("hello", readFile(user / "www/index.html"));

    // The user's own settings survive the next start; a folder the user removed comes back.
    writeFile(user / "cfg/init.txt", "httpPort = 81\r\n");
    // The next call copies back the missing www but leaves the edited init.txt alone.
    fs::remove_all(user / "www");
    EXPECT_EQ(user.string(), choose());
    EXPECT_EQ("httpPort = 81\r\n", readFile(user / "cfg/init.txt"));
    EXPECT_EQ("hello", readFile(user / "www/index.html"));
    EXPECT_FALSE(fs::exists(user / "cfg.partial"));
}

TEST_F(WorkingFolderTest, UserFolderThatCannotBeMadeThrowsWithThePath) {
    // A file where the folder should be.
    temp.file("config/ostrel", "not a folder");
    try {
        choose();
        FAIL() << "no exception";
    } catch (const KvFileException& e) {
        EXPECT_NE(std::string::npos, std::string(e.getMessage().c_str()).find("config/ostrel"))
            << e.getMessage().c_str();
    }
}

TEST_F(WorkingFolderTest, SettingsFolderFallsBackToHome) {
    ::setenv("XDG_CONFIG_HOME", "relative/is/ignored", 1);
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
        GTEST_SKIP() << "HOME is not set";
    }
    EXPECT_EQ((fs::path(home) / ".config").string(), WorkingFolder::userConfigFolder().c_str());
}
