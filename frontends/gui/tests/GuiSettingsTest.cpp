/*
 * Tests GuiSettings, which reads httpHost, httpPort, docPath and openURL from a settings file into
 * an OstrelConfig and writes them back. load reports whether the file was there, and applyDefaults
 * afterwards fills localhost, port 80 and the current folder wherever the file gave nothing
 * usable. save puts the four own keys first as key=value lines with CRLF, then the file's other
 * keys in their order, and drops comment lines. A path that exists but cannot be read as a file
 * makes load throw KvException, and save then refuses. A path in a missing folder reads as a
 * missing file.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "frontends/gui/GuiSettings.h"
#include "kvbase/core/KvException.h"
#include "testing/TempFolder.h"
#include "testing/TestFiles.h"

namespace fs = std::filesystem;

namespace {

// The docPath expected after applyDefaults when the file names none.
std::string currentFolder() {
    return fs::current_path().string();
}

} // namespace

TEST(GuiSettings, LoadAndDefaults) {
    struct Case {
        const char* name;
        const char* content; // null: no file
        bool found;
        const char* host;
        int port;
        const char* docPath; // null: the current folder
        const char* openURL;
    };
    // The number cases show the port rule: "81abc" gives 81, so the leading digits are taken. "0"
    // and "abc" give nothing, so applyDefaults sets 80; an empty httpHost likewise ends as
    // localhost.
    const Case cases[] = {
        {"missing", nullptr, false, "localhost", 80, nullptr, ""},
        {"empty", "", true, "localhost", 80, nullptr, ""},
        {"values", "httpHost = 127.0.0.1\r\nhttpPort = 8081\r\ndocPath = /srv/www\r\nopenURL = http://x/\r\n",
         true, "127.0.0.1", 8081, "/srv/www", "http://x/"},
        {"port not a number", "httpPort = abc\r\n", true, "localhost", 80, nullptr, ""},
        {"port zero", "httpPort = 0\r\nhttpHost =\r\n", true, "localhost", 80, nullptr, ""},
        {"port with text after it", "httpPort = 81abc\r\n", true, "localhost", 81, nullptr, ""},
        {"console keys only", "startURL = http://y/\r\nautoFinish = 5\r\n", true, "localhost", 80,
         nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder per case, so no file from one case is seen by the next.
        TempFolder temp;
        const fs::path path = temp.path / "init.txt";
        if (c.content != nullptr) {
            writeFile(path, c.content);
        }
        GuiSettings settings(path.c_str());
        OstrelConfig config;
        // Blanking these means every expected value comes from load or applyDefaults, not from the
        // values OstrelConfig starts with.
        config.host = "";
        config.port = 0;
        config.docPath = "";
        EXPECT_EQ(c.found, settings.load(config));
        config.applyDefaults();
        EXPECT_STREQ(c.host, config.host.c_str());
        EXPECT_EQ(c.port, config.port);
        EXPECT_EQ(c.docPath != nullptr ? c.docPath : currentFolder(), config.docPath.c_str());
        EXPECT_STREQ(c.openURL, config.openURL.c_str());
    }
}

// The console program's keys live in the same file: they stay, behind the four own keys, and
// a value that is not UTF-8 passes through unchanged.
TEST(GuiSettings, SaveWritesTheOwnKeysFirstAndKeepsTheRest) {
    TempFolder temp;
    const fs::path path = temp.path / "init.txt";
    // The input mixes a comment, a docPath that save must move up and replace, keys of the console
    // program, and a lone 0xE9 byte.
    writeFile(path, "# a comment\r\nstartURL = http://y/\r\ndocPath = /old\r\n"
                    "autoFinish = -3\r\nlatin1 = caf\xE9\r\n");
    GuiSettings settings(path.c_str());
    OstrelConfig config;
    ASSERT_TRUE(settings.load(config));
    config.host = "example.test";
    config.port = 8088;
    config.docPath = "/srv/caf\xE9";
    config.openURL = "";
    ASSERT_TRUE(settings.save(config));
    // The own keys come in fixed order, with an empty openURL still written. The remaining keys
    // keep their order and lose the spaces around "=", and the comment line is gone.
    EXPECT_EQ("httpHost=example.test\r\nhttpPort=8088\r\ndocPath=/srv/caf\xE9\r\nopenURL=\r\n"
              "startURL=http://y/\r\nautoFinish=-3\r\nlatin1=caf\xE9\r\n",
              readFile(path));

    // Read back: the same settings.
    OstrelConfig again;
    // A new object reads the file, so these values come from disk, not from state kept in
    // settings.
    ASSERT_TRUE(GuiSettings(path.c_str()).load(again));
    EXPECT_STREQ("example.test", again.host.c_str());
    EXPECT_EQ(8088, again.port);
    EXPECT_STREQ("/srv/caf\xE9", again.docPath.c_str());
}

TEST(GuiSettings, MissingFileIsCreatedOnSave) {
    TempFolder temp;
    const fs::path path = temp.path / "init.txt";
    GuiSettings settings(path.c_str());
    OstrelConfig config;
    EXPECT_FALSE(settings.load(config));
    config.host = "h";
    config.port = 1;
    config.docPath = "d";
    EXPECT_TRUE(settings.save(config));
    // With no file, save writes only the four own keys.
    EXPECT_EQ("httpHost=h\r\nhttpPort=1\r\ndocPath=d\r\nopenURL=\r\n", readFile(path));
}

// A file that cannot be read is never replaced by defaults: not after a failed load, and not
// when it became unreadable after a good one.
TEST(GuiSettings, UnreadableFileIsNeverOverwritten) {
    TempFolder temp;
    const fs::path path = temp.path / "init.txt";
    // A folder at the file's path exists but cannot be read as a file. Its child folder shows
    // afterwards whether anything replaced it.
    fs::create_directories(path / "keep");
    GuiSettings settings(path.c_str());
    OstrelConfig config;
    EXPECT_THROW(settings.load(config), KvException);
    EXPECT_FALSE(settings.save(config));
    EXPECT_TRUE(fs::is_directory(path / "keep"));

    const fs::path good = temp.path / "good.txt";
    writeFile(good, "httpPort = 81\r\n");
    GuiSettings later(good.c_str());
    ASSERT_TRUE(later.load(config));
    // The file turns into a folder after a good load, so save must find out at save time that it
    // cannot read the file.
    fs::remove(good);
    fs::create_directories(good / "keep");
    EXPECT_FALSE(later.save(config));
    EXPECT_TRUE(fs::is_directory(good / "keep"));
}

TEST(GuiSettings, MissingFolderReadsAsMissingAndFailsQuietlyOnSave) {
    TempFolder temp;
    const fs::path path = temp.path / "no-such-folder/init.txt";
    GuiSettings settings(path.c_str());
    OstrelConfig config;
    EXPECT_FALSE(settings.load(config));
    EXPECT_FALSE(settings.save(config));
    // save does not create the missing folder.
    EXPECT_FALSE(fs::exists(temp.path / "no-such-folder"));
}
