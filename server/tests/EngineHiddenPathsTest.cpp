// Files and folders whose names start with "." on a running engine: private by default, served
// when the setting allows them.

#include <string>

#include <gtest/gtest.h>

#include "testing/EngineFixture.h"
#include "testing/PhpEnvironment.h"

namespace {

::testing::Environment* const phpEnvironment =
    ::testing::AddGlobalTestEnvironment(new PhpEnvironment);

// The site mixes hidden files and folders, a hidden script, a .well-known file and a plain page,
// and sets front.php as the fallback that answers targets naming no file.
class EngineHiddenPaths : public EngineFixture {
protected:
    void prepareSite(TempSite& s) override {
        s.file(".env", "SECRET=env");
        s.file(".git/config", "SECRET=git");
        s.file(".htpasswd", "SECRET=htpasswd");
        // A hidden name containing ".php" that is not a script: when allowed, its bytes are sent
        // as they are.
        s.file(".x.php.swp", "SECRET=swap");
        s.file(".hidden/run.php", "<?php echo 'SECRET=', 'php';");
        // .well-known stays reachable even while hidden paths are refused, as the table's 200 in
        // both columns shows.
        s.file(".well-known/security.txt", "contact: admin");
        s.file("front.php", "<?php echo 'front';");
        s.file("page.html", "<p>page</p>");
    }
    void adjustConfig(OstrelConfig& config) override { config.fallbackScript = "/front.php"; }
};

// Calls the base adjustConfig first, so fallbackScript stays set alongside serveHiddenFiles.
class EngineHiddenPathsAllowed : public EngineHiddenPaths {
protected:
    void adjustConfig(OstrelConfig& config) override {
        EngineHiddenPaths::adjustConfig(config);
        config.serveHiddenFiles = true;
    }
};

// One row per target, giving the expected status under each fixture; body is the expected answer
// whenever that status is 200.
struct Case {
    const char* target;
    int status;      // hidden files refused
    int statusShown; // serveHiddenFiles = 1
    const char* body;
};

// The fallback script answers everything that names nothing, but not a hidden path.
const Case cases[] = {
    {"/.env", 404, 200, "SECRET=env"},
    {"/%2Eenv", 404, 200, "SECRET=env"},
    {"/.git/config", 404, 200, "SECRET=git"},
    {"/.git/HEAD", 404, 200, "front"},
    {"/.htpasswd", 404, 200, "SECRET=htpasswd"},
    {"/.x.php.swp", 404, 200, "SECRET=swap"},
    {"/.hidden/run.php", 404, 200, "SECRET=php"},
    {"/.hidden/run.php/more", 404, 200, "SECRET=php"},
    {"/.well-known/security.txt", 200, 200, "contact: admin"},
    {"/page.html", 200, 200, "<p>page</p>"},
    {"/nothing/here", 200, 200, "front"},
};

TEST_F(EngineHiddenPaths, AreNotFoundAndRunNoScript) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        const HttpReply r = get(c.target);
        EXPECT_EQ(c.status, r.status) << r.describe();
        if (c.status == 200) {
            EXPECT_EQ(c.body, r.body);
        } else {
            // A refused answer must carry none of the SECRET markers the hidden files hold.
            EXPECT_EQ(std::string::npos, r.body.find("SECRET")) << r.body;
        }
        // HEAD must reach the same status as GET for every target.
        EXPECT_EQ(c.status,
                  request(std::string("HEAD ") + c.target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
                      .status);
    }
    // Only the fallback for /nothing/here ran (twice: GET and HEAD).
    EXPECT_EQ(2, control.getScriptsDone());
}

// When allowed, /.git/HEAD names no file, so the fallback answers "front", and
// /.hidden/run.php/more runs the hidden script.
TEST_F(EngineHiddenPathsAllowed, AreServedLikeAnyOther) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        const HttpReply r = get(c.target);
        EXPECT_EQ(c.statusShown, r.status) << r.describe();
        EXPECT_EQ(c.body, r.body);
    }
}

} // namespace
