/*
 * Checks OstrelConfig on its own: the default values, that a copy shares no state with its source,
 * and that docPath is taken from the current directory at construction with every backslash turned
 * into a slash.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "server/OstrelConfig.h"
#include "testing/TempFolder.h"

TEST(OstrelConfig, Defaults) {
    OstrelConfig config;
    EXPECT_STREQ("localhost", config.host);
    EXPECT_EQ(80, config.port);
    EXPECT_STREQ("", config.openURL);
    EXPECT_EQ(0, config.autoFinish);
    EXPECT_STREQ(OstrelConfig::DEFAULT_SERVER_ADMIN, config.serverAdmin);
    EXPECT_NE(nullptr, strchr(config.serverAdmin, '@'));
    char cwd[PATH_MAX];
    ASSERT_NE(nullptr, ::getcwd(cwd, sizeof(cwd)));
    // The document path defaults to the directory current when the object is built.
    EXPECT_STREQ(cwd, config.docPath);
    EXPECT_EQ(nullptr, strchr(config.docPath, '\\'));
}

TEST(OstrelConfig, CopiesAreIndependent) {
    OstrelConfig config;
    config.host = "127.0.0.1";
    config.port = 8080;
    config.docPath = "/srv/www";
    config.autoFinish = -3;
    // The original is changed after the copy is made, so a shared string buffer would show in
    // copy.
    OstrelConfig copy = config;
    config.host = "changed";
    config.docPath = "/elsewhere";
    EXPECT_STREQ("127.0.0.1", copy.host);
    EXPECT_EQ(8080, copy.port);
    EXPECT_STREQ("/srv/www", copy.docPath);
    EXPECT_EQ(-3, copy.autoFinish);
}

TEST(OstrelConfig, DocPathWithBackslashesBecomesSlashes) {
    // A current directory whose name holds a backslash still yields a slash-only path.
    TempFolder folder("ostrel-cfg");
    const std::string odd = folder.path.string() + "/a\\b";
    ASSERT_EQ(0, ::mkdir(odd.c_str(), 0700));
    char old[PATH_MAX];
    ASSERT_NE(nullptr, ::getcwd(old, sizeof(old)));
    // The directory is restored before any expectation runs, so a failure cannot leave later tests
    // in the odd folder.
    ASSERT_EQ(0, ::chdir(odd.c_str()));
    OstrelConfig config;
    ASSERT_EQ(0, ::chdir(old));
    // The folder name holds one literal backslash, "a\b"; read from getcwd at construction, it
    // comes out as the path ".../a/b".
    EXPECT_EQ(folder.path.string() + "/a/b", config.docPath.c_str());
}
