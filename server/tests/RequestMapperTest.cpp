// The mapping of request paths onto a site, without a connection: files, index files, folder
// redirects, scripts with their path info, virtual directories and fallback scripts.

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "http/HTTPHeaderException.h"
#include "server/RequestMapper.h"
#include "server/SiteTables.h"
#include "testing/TempFolder.h"
#include "testing/TestFiles.h"

namespace fs = std::filesystem;

namespace {

using Action = RequestMapper::Action;

class RequestMapperTest : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path& root = folder.path;
        // Only txt and html are known types; the type check below relies on these two.
        writeFile(root / "cfg/mime.txt", "text/html html htm\ntext/plain txt\n");
        writeFile(root / "cfg/cgi.txt", ".php;PHPBuildIn\n.pl;perl\n");
        writeFile(root / "cfg/vdir.txt", "/v/;vroot\n/w/;wroot;/front.php\n");
        writeFile(root / "www/a.txt", "a");
        writeFile(root / "www/dir/index.html", "<p>");
        fs::create_directories(root / "www/noindex");
        writeFile(root / "www/s.php", "<?php");
        writeFile(root / "www/cgi/t.pl", "print 1;");
        writeFile(root / "vroot/f.txt", "f");
        writeFile(root / "wroot/front.php", "<?php");
        // Takes the cfg folder and the base folder that relative virtual directory folders are
        // resolved against.
        tables.load((root / "cfg").c_str(), root.c_str());
        mapper = std::make_unique<RequestMapper>(tables);
        docPath = (root / "www").c_str();
    }

    std::string below(const fs::path& file) const { return (folder.path / file).string(); }

    TempFolder folder{"ostrel-mapper"};
    SiteTables tables;
    std::unique_ptr<RequestMapper> mapper;
    KvString docPath;
};

TEST_F(RequestMapperTest, PathsMapToWhatAnswersThem) {
    struct Case {
        const char* path;
        const char* fallback;
        Action action;
        const char* scriptName; // or the redirect's location
        const char* file;       // below the temporary folder; "" when not checked
        const char* pathInfo;
        const char* interpreter;
    };
    // "/di%72" redirects to the client's own encoded spelling plus a slash. "/a.txt/more" is not
    // found, because only scripts take a trailing path. A fallback that does not exist (gone.php)
    // leaves a plain not-found. The /w/ alias's front.php wins over the global fallback /s.php.
    const std::vector<Case> cases = {
        {"/a.txt", "", Action::FILE, "/a.txt", "www/a.txt", "", ""},
        {"/dir", "", Action::REDIRECT, "/dir/", "", "", ""},
        {"/di%72", "", Action::REDIRECT, "/di%72/", "", "", ""}, // the client's own spelling
        {"/dir/", "", Action::FILE, "/dir/index.html", "www/dir/index.html", "", ""},
        {"/noindex/", "", Action::NOT_FOUND, "/noindex/", "", "", ""},
        {"/noindex", "", Action::REDIRECT, "/noindex/", "", "", ""},
        {"/s.php", "", Action::SCRIPT, "/s.php", "www/s.php", "", "PHPBuildIn"},
        {"/s.php/x/y", "", Action::SCRIPT, "/s.php", "www/s.php", "/x/y", "PHPBuildIn"},
        {"/cgi/t.pl", "", Action::SCRIPT, "/cgi/t.pl", "www/cgi/t.pl", "", "perl"},
        {"/a.txt/more", "", Action::NOT_FOUND, "/a.txt/more", "", "", ""},
        {"/missing", "", Action::NOT_FOUND, "/missing", "", "", ""},
        {"/missing/deep", "/s.php", Action::SCRIPT, "/s.php", "www/s.php", "", "PHPBuildIn"},
        {"/noindex", "/s.php", Action::SCRIPT, "/s.php", "www/s.php", "", "PHPBuildIn"},
        {"/a.txt", "/s.php", Action::FILE, "/a.txt", "www/a.txt", "", ""},
        {"/missing", "/gone.php", Action::NOT_FOUND, "/missing", "", "", ""},
        // Virtual directories: the alias without case, the rest as sent.
        {"/V/f.txt", "", Action::FILE, "/V/f.txt", "vroot/f.txt", "", ""},
        {"/vx/f.txt", "", Action::NOT_FOUND, "/vx/f.txt", "", "", ""},
        {"/w/any/route", "", Action::SCRIPT, "/w/front.php", "wroot/front.php", "", "PHPBuildIn"},
        {"/w/any/route", "/s.php", Action::SCRIPT, "/w/front.php", "wroot/front.php", "",
         "PHPBuildIn"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " with fallback '" + c.fallback + "'");
        const RequestMapper::Mapping m = mapper->map(c.path, docPath, c.fallback);
        EXPECT_EQ(static_cast<int>(m.action), static_cast<int>(c.action));
        // For redirects only the location is checked; the Case's scriptName field holds it.
        if (c.action == Action::REDIRECT) {
            EXPECT_STREQ(m.location.c_str(), c.scriptName);
            continue;
        }
        EXPECT_STREQ(m.target.scriptName.c_str(), c.scriptName);
        EXPECT_STREQ(m.target.pathInfo.c_str(), c.pathInfo);
        EXPECT_STREQ(m.interpreter.c_str(), c.interpreter);
        // An empty file entry skips the file check, as for not-found answers.
        if (*c.file != 0) {
            EXPECT_EQ(std::string(m.target.scriptFilename.c_str()), below(c.file));
        }
    }
}

// Dot-names below the root are private unless the setting allows them; the alias part of a
// virtual directory is the site's own and PATH_INFO is the script's business.
TEST_F(RequestMapperTest, HiddenPathsAreNotFoundUnlessAllowed) {
    // .well-knownx shares a prefix with .well-known, which checks that the exception covers the
    // exact segment only.
    writeFile(folder.path / "www/.env", "SECRET=1");
    writeFile(folder.path / "www/.git/config", "[core]");
    writeFile(folder.path / "www/.hid/s.php", "<?php");
    writeFile(folder.path / "www/.x.php.swp", "swap");
    writeFile(folder.path / "www/.well-known/security.txt", "contact");
    writeFile(folder.path / "www/.well-knownx", "not the well-known folder");
    writeFile(folder.path / "vroot/.htpasswd", "u:p");
    struct Case {
        const char* path;
        Action hidden;  // serveHidden off
        Action allowed; // serveHidden on
    };
    const std::vector<Case> cases = {
        {"/.env", Action::NOT_FOUND, Action::FILE},
        {"/%2eenv", Action::NOT_FOUND, Action::FILE}, // the decoded name counts
        {"/.git/config", Action::NOT_FOUND, Action::FILE},
        {"/.git", Action::NOT_FOUND, Action::REDIRECT},
        {"/.git/", Action::NOT_FOUND, Action::NOT_FOUND},
        {"/.x.php.swp", Action::NOT_FOUND, Action::FILE},
        {"/.hid/s.php", Action::NOT_FOUND, Action::SCRIPT},
        {"/.hid/s.php/x", Action::NOT_FOUND, Action::SCRIPT},
        {"/V/.htpasswd", Action::NOT_FOUND, Action::FILE},
        {"/.well-known/security.txt", Action::FILE, Action::FILE},
        {"/.well-knownx", Action::NOT_FOUND, Action::FILE},
        {"/s.php/.env", Action::SCRIPT, Action::SCRIPT},
        {"/a.txt", Action::FILE, Action::FILE},
        {"/dir/", Action::FILE, Action::FILE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // With the fourth argument omitted, hidden paths stay refused.
        EXPECT_EQ(static_cast<int>(mapper->map(c.path, docPath, "").action),
                  static_cast<int>(c.hidden));
        EXPECT_EQ(static_cast<int>(mapper->map(c.path, docPath, "", true).action),
                  static_cast<int>(c.allowed));
    }
    // A front controller does not route them either.
    EXPECT_EQ(static_cast<int>(mapper->map("/.git/config", docPath, "/s.php").action),
              static_cast<int>(Action::NOT_FOUND));
    EXPECT_EQ(static_cast<int>(mapper->map("/.git/HEAD", docPath, "/s.php").action),
              static_cast<int>(Action::NOT_FOUND));
    // /w/ has front.php as its own fallback, but a hidden name below it is still not found.
    EXPECT_EQ(static_cast<int>(mapper->map("/w/.env", docPath, "").action),
              static_cast<int>(Action::NOT_FOUND));
}

TEST_F(RequestMapperTest, FilesCarryTheirSizeAndType) {
    // 3 is the byte count of "<p>" in dir/index.html, and the index file's type comes from its
    // .html extension.
    const RequestMapper::Mapping m = mapper->map("/dir/", docPath, "");
    EXPECT_EQ(m.fileSize, 3u);
    EXPECT_STREQ(m.target.mimeType.c_str(), "text/html");
    EXPECT_STREQ(mapper->map("/a.txt", docPath, "").target.mimeType.c_str(), "text/plain");
}

TEST_F(RequestMapperTest, EscapedWaysOutOfTheRootAreRefused) {
    // Both paths are percent-encoded "..": the first climbs out of www/ directly, the second
    // climbs twice from /dir. Each must raise a 400 even though a fallback is set.
    for (const char* path : {"/%2e%2e/cfg/cgi.txt", "/dir/%2E%2E/%2e%2e/vroot/f.txt"}) {
        SCOPED_TRACE(path);
        try {
            mapper->map(path, docPath, "/s.php");
            // Reached only if map returned instead of throwing.
            ADD_FAILURE() << "mapped";
        } catch (HTTPHeaderException& e) {
            EXPECT_EQ(e.getStatus().getCode(), 400u);
        }
    }
}

// map() is const and moves no cursor: threads share one mapper (the thread checker watches).
TEST_F(RequestMapperTest, ThreadsShareOneMapper) {
    std::vector<std::thread> threads;
    // One counter per thread, so each thread writes only its own int.
    std::vector<int> wrong(4, 0);
    for (int t = 0; t < 4; t++) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; i++) {
                // Each of the four threads maps two paths 300 times, and any mismatch increases
                // its counter.
                wrong[t] +=
                    mapper->map("/cgi/t.pl", docPath, "").interpreter.equals("perl") ? 0 : 1;
                wrong[t] += mapper->map("/V/f.txt", docPath, "").action == Action::FILE ? 0 : 1;
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    // All four counters must stay zero.
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

} // namespace
