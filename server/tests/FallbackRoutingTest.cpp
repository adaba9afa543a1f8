// Front-controller routing against a running engine: what reaches the fallback script, what
// still wins over it, and the start that refuses a fallback it cannot use.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kvbase/core/KvException.h"
#include "server/FallbackScript.h"
#include "testing/EngineFixture.h"
#include "testing/PhpEnvironment.h"
#include "testing/TestFiles.h"

namespace fs = std::filesystem;

namespace {

::testing::Environment* const phpEnvironment =
    ::testing::AddGlobalTestEnvironment(new PhpEnvironment);

// Both routers print the same lines, so one expectation serves PHP and CGI.
constexpr const char* PHP_ROUTER =
    "<?php foreach (['REQUEST_METHOD', 'REQUEST_URI', 'QUERY_STRING', 'SCRIPT_NAME', "
    "'SCRIPT_FILENAME', 'PATH_INFO'] as $k) { echo $k, '=', $_SERVER[$k], \"\\n\"; }";
// A CGI program must write its own header block and blank line; the PHP router leaves its headers
// to PHP.
constexpr const char* PERL_ROUTER =
    "print \"Content-Type: text/plain\\n\\n\";\n"
    "print \"$_=$ENV{$_}\\n\" for qw(REQUEST_METHOD REQUEST_URI QUERY_STRING SCRIPT_NAME "
    "SCRIPT_FILENAME PATH_INFO);\n";

// Builds the body either router prints. QUERY_STRING is everything after the first '?', so
// "/users/42?x=1" gives "x=1" and a URI without '?' gives an empty value. PATH_INFO is always
// empty, because a routed path reaches the script only through REQUEST_URI.
std::string routed(const std::string& method, const std::string& uri,
                   const std::string& scriptName, const fs::path& file) {
    const size_t q = uri.find('?');
    return "REQUEST_METHOD=" + method + "\nREQUEST_URI=" + uri +
           "\nQUERY_STRING=" + (q == std::string::npos ? "" : uri.substr(q + 1)) +
           "\nSCRIPT_NAME=" + scriptName + "\nSCRIPT_FILENAME=" + file.string() +
           "\nPATH_INFO=\n";
}

class FallbackRouting : public EngineFixture {
protected:
    // The site has the router files, a plain script a.php, a folder with an index, an empty
    // folder, and two virtual directories outside www/.
    void prepareSite(TempSite& s) override {
        s.file("index.html", "home page");
        s.file("router.php", PHP_ROUTER);
        s.file("router.pl", PERL_ROUTER);
        s.file("style.css", "p{}");
        s.file("a.php", "<?php echo 'a.php itself, PATH_INFO=', $_SERVER['PATH_INFO'];");
        s.file("docs/index.html", "docs index");
        fs::create_directories(s.docRoot / "empty");
        // A framework below /app/ with its own front controller; a static tree below /static/.
        writeFile(s.root / "app" / "index.php", PHP_ROUTER);
        writeFile(s.root / "app" / "logo.png", "png bytes");
        writeFile(s.root / "static" / "page.html", "static page");
        // Replaces the empty vdir.txt from TempSite. Each line is alias;folder, with an optional
        // third field naming the alias's own fallback: /app/ gets /index.php and /static/ gets
        // none.
        writeFile(s.root / "cfg" / "vdir.txt", "/app/;" + (s.root / "app").string() +
                                                   ";/index.php\n/static/;" +
                                                   (s.root / "static").string() + "\n");
    }
    void adjustConfig(OstrelConfig& config) override {
        // Read on every startEngine, so a test can change fallback, reset the engine and start
        // again.
        config.fallbackScript = fallback.c_str();
    }

    fs::path www() const { return site->docRoot; }
    fs::path app() const { return site->root / "app"; }

    std::string fallback = "/router.php";
};

TEST_F(FallbackRouting, PathsWithoutFilesReachTheFrontController) {
    struct Case {
        std::string method;
        std::string target;
        int status;
        std::string body; // for 301, 400 and 404: the router must not have answered
        bool script;
    };
    const fs::path router = www() / "router.php";
    const fs::path appRouter = app() / "index.php";
    // a.php with a trailing path still runs itself with that path as PATH_INFO. missing.php/x
    // names no existing script, so it goes to the router. /APP shows that the alias matches
    // without case while SCRIPT_NAME keeps the client's spelling.
    const std::vector<Case> cases = {
        {"GET", "/", 200, "home page", false}, // index file first
        {"GET", "/users/42?x=1", 200, routed("GET", "/users/42?x=1", "/router.php", router), true},
        {"GET", "/style.css", 200, "p{}", false},
        {"GET", "/a.php", 200, "a.php itself, PATH_INFO=", true},
        {"GET", "/a.php/users/42", 200, "a.php itself, PATH_INFO=/users/42", true},
        {"GET", "/missing.php/x", 200, routed("GET", "/missing.php/x", "/router.php", router),
         true},
        {"GET", "/docs", 301, "", false}, // a folder with an index keeps its redirect
        {"GET", "/docs/", 200, "docs index", false},
        // A folder without an index names nothing to serve: no redirect, the router decides.
        {"GET", "/empty", 200, routed("GET", "/empty", "/router.php", router), true},
        {"GET", "/empty/?a=b", 200, routed("GET", "/empty/?a=b", "/router.php", router), true},
        {"GET", "/caf%C3%A9/men%C3%BC?q=%C3%A9", 200,
         routed("GET", "/caf%C3%A9/men%C3%BC?q=%C3%A9", "/router.php", router), true},
        {"DELETE", "/api/items/7", 200, routed("DELETE", "/api/items/7", "/router.php", router),
         true},
        // Refused for safety before any routing.
        {"GET", "/../etc/passwd", 400, "", false},
        {"GET", "/%2e%2e/etc/passwd", 400, "", false},
        {"GET", "/users%2F42", 400, "", false},
        {"GET", "/users%5C42", 400, "", false},
        // A virtual directory routes to its own script, named below its alias as requested.
        {"GET", "/app/users/7?y=2", 200,
         routed("GET", "/app/users/7?y=2", "/app/index.php", appRouter), true},
        {"GET", "/APP/users/7", 200, routed("GET", "/APP/users/7", "/APP/index.php", appRouter),
         true},
        {"GET", "/app/logo.png", 200, "png bytes", false},
        {"GET", "/static/page.html", 200, "static page", false},
        // A virtual directory without a fallback of its own has none.
        {"GET", "/static/nothing", 404, "", false},
    };
    // The expected number of script runs so far. It is compared after every request, so a case
    // that ran a script it should not have fails at that case even with the right status.
    int scripts = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method + " " + c.target);
        HttpReply r = request(c.method + " " + c.target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        // ASSERT stops the loop at the first wrong status, and the control's logs and exceptions
        // are printed with the reply.
        ASSERT_EQ(c.status, r.status) << r.raw << control.dump();
        if (c.status == 200) {
            EXPECT_EQ(c.body, r.body);
        } else {
            // For non-200 answers only the router's absence is checked, not the error page text.
            EXPECT_FALSE(contains(r.body, "REQUEST_URI=")) << r.body;
        }
        scripts += c.script ? 1 : 0;
        EXPECT_EQ(scripts, control.getScriptsDone());
    }
    // The redirect for a folder with an index points at the same path with a slash added.
    EXPECT_EQ("/docs/", get("/docs").header("Location"));
    // The type comes from mime.txt by extension.
    EXPECT_EQ("text/css", get("/style.css").header("Content-Type"));
}

// The fallback may be any file: a CGI program runs, anything else is sent as it is (the page of
// a single-page application). One that has gone since the start leaves the old 404.
TEST_F(FallbackRouting, CgiStaticAndVanishedFallbacks) {
    struct Case {
        std::string setting;
        std::string body;
        std::string contentType; // "" for PHP, which names its own
    };
    // PHP last: after a script the process is back in the directory PHP started in, where a
    // new engine's workers would not find this site's cfg/.
    const std::vector<Case> cases = {
        {"/router.pl", routed("GET", "/users/42?x=1", "/router.pl", www() / "router.pl"),
         "text/plain"},
        {"/index.html", "home page", "text/html"},
        {" router.php ", routed("GET", "/users/42?x=1", "/router.php", www() / "router.php"), ""},
    };
    // Each case starts a new engine with its own setting. " router.php " shows that blanks around
    // the setting are dropped.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        // The old engine is destroyed before the new one is built. The new one gets a fresh
        // system-chosen port.
        engine.reset();
        fallback = c.setting;
        startEngine();
        HttpReply r = get("/users/42?x=1");
        ASSERT_EQ(200, r.status) << r.raw << control.dump();
        EXPECT_EQ(c.body, r.body);
        if (!c.contentType.empty()) {
            EXPECT_EQ(c.contentType, r.header("Content-Type"));
        }
    }

    // The engine still running uses " router.php ". Once that file is deleted, a routed path gets
    // a 404 that names the requested path.
    fs::remove(www() / "router.php");
    HttpReply gone = get("/users/42");
    EXPECT_EQ(404, gone.status) << gone.raw;
    EXPECT_TRUE(contains(gone.body, "/users/42")) << gone.body;
}

TEST_F(FallbackRouting, StartRefusesAFallbackItCannotUse) {
    // No engine runs during the refused starts, so control.started can only change if one of them
    // reports a start.
    engine.reset();
    const int startedBefore = control.started;
    writeFile(site->root / "outside.php", "<?php echo 'outside';");
    // Ends with ';', so each case appends its own third field, the fallback of /app/.
    const std::string vdirLine = "/app/;" + app().string() + ";";
    struct Case {
        std::string setting;
        std::string vdir;
        std::string message;
        bool notFound;
    };
    const std::string docs = "below the document path " + www().string();
    // notFound says which exception type the case expects. Messages are compared by containment,
    // so short fragments are enough.
    const std::vector<Case> cases = {
        {"/nothere.php", "",
         "Fallback script not found: " + (www() / "nothere.php").string() +
             " (fallbackScript \"/nothere.php\" " + docs +
             "). Create the file or change the setting.",
         true},
        {"/../outside.php", "",
         "Fallback script \"/../outside.php\" cannot be used: it holds a \".\" or \"..\" "
         "segment (fallbackScript \"/../outside.php\" " +
             docs + "). Name a file below the root, such as /index.php.",
         false},
        {"/router.php?x=1", "", "cannot be used: it holds a query or fragment", false},
        {"/docs/", "", "cannot be used: it names a folder, not a file", false},
        {"/docs", "",
         "Fallback script is not a readable file: " + (www() / "docs").string() +
             " (fallbackScript \"/docs\" " + docs + ").",
         false},
        {"", vdirLine + "/gone.php",
         "Fallback script not found: " + (app() / "gone.php").string() +
             " (third field of the virtual directory /app/ in " +
             (site->root / "cfg" / "vdir.txt").string() + ", below " +
             app().string() + "). Create the file or change the setting.",
         true},
        {"/router.php", vdirLine + "./index.php", "cannot be used", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting + " | " + c.vdir);
        // Written before each engine is built. The empty-setting case shows that an alias's own
        // missing fallback refuses the start even without a global one.
        writeFile(site->root / "cfg" / "vdir.txt", c.vdir + "\n");
        OstrelConfig config;
        config.host = "127.0.0.1";
        config.port = 0;
        config.docPath = www().c_str();
        config.fallbackScript = c.setting.c_str();
        // Built and started directly, bypassing startEngine, so the fixture's engine stays empty.
        Ostrel refused(&control, config);
        // C++ takes the first matching handler, so the narrower KvFileNotFoundException comes
        // first.
        try {
            refused.start();
            ADD_FAILURE() << "started";
        } catch (KvFileNotFoundException& e) {
            EXPECT_TRUE(c.notFound);
            EXPECT_TRUE(contains(e.getMessage().c_str(), c.message)) << e.getMessage().c_str();
        } catch (KvException& e) {
            EXPECT_FALSE(c.notFound);
            EXPECT_TRUE(contains(e.getMessage().c_str(), c.message)) << e.getMessage().c_str();
        }
        // A refused start leaves the engine stopped with no bound port.
        EXPECT_FALSE(refused.isRunning());
        EXPECT_EQ(0u, refused.getLocalPort());
    }
    EXPECT_EQ(startedBefore, control.started);

    // Once the file is there, the same settings start.
    writeFile(site->root / "cfg" / "vdir.txt", vdirLine + "/gone.php\n");
    writeFile(app() / "gone.php", PHP_ROUTER);
    fallback = "/router.php";
    startEngine();
    HttpReply r = get("/app/x");
    // /app/x goes to the alias's own gone.php, not to the global /router.php.
    EXPECT_EQ(routed("GET", "/app/x", "/app/gone.php", app() / "gone.php"), r.body) << r.raw;
}

// toPath turns a setting into a path below its root. Blank settings are usable and give an empty
// path, meaning no fallback. "  public/index.php " is trimmed and gains a leading slash. Dot
// segments, fragments, folder names ending in '/' and control characters are refused.
TEST(FallbackScriptSetting, BecomesAPathBelowItsRoot) {
    struct Case {
        const char* setting;
        bool usable;
        const char* path;
    };
    const Case cases[] = {
        {"", true, ""},
        {" \t", true, ""},
        {"/index.php", true, "/index.php"},
        {"  public/index.php ", true, "/public/index.php"},
        {"/.well-known/router.php", true, "/.well-known/router.php"},
        {"/a/../index.php", false, ""},
        {"/./index.php", false, ""},
        {"..", false, ""},
        {"/index.php#top", false, ""},
        {"/app/", false, ""},
        {"/index\n.php", false, ""},
    };
    for (const Case& c : cases) {
        // Preset to "stale" to show that toPath overwrites the output even when it refuses or
        // returns an empty path.
        KvString path("stale");
        KvString problem;
        EXPECT_EQ(c.usable, FallbackScript::toPath(c.setting, path, &problem)) << c.setting;
        EXPECT_STREQ(c.path, path.c_str()) << c.setting;
        // Problem text is left empty exactly when the setting is usable.
        EXPECT_EQ(c.usable, problem.isEmpty()) << c.setting;
    }
}

} // namespace
