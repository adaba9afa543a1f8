/*
 * Checks that SiteTables reads the virtual-directory and CGI-interpreter tables, and that
 * MimeTypes reads its type table. Each test writes small text files into a temporary folder and
 * compares the resulting tables entry by entry, in iteration order. The inputs mix comments, blank
 * lines, CR LF endings, stray whitespace, malformed lines and repeated keys. A missing vdir or cgi
 * file is expected to empty the table without an error, while a missing mime file must throw.
 * SiteTables::load is expected to read all three files from one directory.
 */
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "kvbase/core/KvException.h"
#include "server/MimeTypes.h"
#include "server/SiteTables.h"
#include "testing/TempFolder.h"

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// Nothing else in the loop advances the table, so the loop ends only because hasMoreElements moves
// to the next entry. The table's iteration is therefore used up by one call. The keys and values
// are copied into std::string, so the result outlives the table.
Entries entriesOf(SiteTables::Table& table) {
    Entries out;
    while (table.hasMoreElements()) {
        out.emplace_back(table.currentKey().c_str(), table.currentValue().c_str());
    }
    return out;
}

class SiteTablesTest : public ::testing::Test {
protected:
    // Writes the file and returns its path (valid until the next call).
    const char* write(const char* name, const std::string& content) {
        path = folder.file(name, content).string();
        return path.c_str();
    }

    TempFolder folder{"ostrel-site"};
    // Members are initialised in declaration order, so `folder` must stay above `dir`, which reads
    // its path.
    const std::string dir = folder.path.string();
    std::string path;
};

} // namespace

TEST_F(SiteTablesTest, VirtualDirectories) {
    SiteTables::Table table;
    // The input holds a comment, an empty line, a whitespace-only line and "novalue" (no ';'), and
    // none of them is expected to produce an entry.
    SiteTables::loadVdirTable(write("vdir.txt", "# aliases\r\n"
                                                "\r\n"
                                                "/docs/;C:\\manuals\r\n"
                                                "Docs2/;D:\\x\n"
                                                "   \t\n"
                                                "novalue\n"
                                                "  /Test/ ; /srv/t\\u  \n"
                                                "/DOCS/;/again"),
                              table);
    EXPECT_EQ((Entries{{"/docs/", "/again"}, {"/docs2/", "D:/x"}, {"/test/", "/srv/t/u"}}),
              entriesOf(table));
}

// The third field is a virtual directory's own fallback script; a later line for the same alias
// replaces the earlier one whole.
TEST_F(SiteTablesTest, VirtualDirectoryFallbacks) {
    SiteTables::Table table;
    SiteTables::Table fallbacks;
    // This pre-filled entry is absent from the expected result, so loading must clear the fallback
    // table too.
    fallbacks.put("/stale/", "/left.php");
    SiteTables::loadVdirTable(write("vdir.txt", "/app/;/srv/app/public;/index.php\n"
                                                "/Api/ ; C:\\api ;  route.php \r\n"
                                                "/plain/;/srv/plain;\n"
                                                "/again/;/srv/a;/first.php\n"
                                                "/again/;/srv/b\n"),
                              table, &fallbacks);
    // The fallback keys get the same lower-casing as the directory table ("/Api/" becomes
    // "/api/"). An empty third field ("/plain/") adds no fallback. The second "/again/" line has
    // no third field, so it drops "/first.php" instead of keeping it.
    EXPECT_EQ((Entries{{"/app/", "/srv/app/public"},
                       {"/api/", "C:/api"},
                       {"/plain/", "/srv/plain"},
                       {"/again/", "/srv/b"}}),
              entriesOf(table));
    // " route.php " is trimmed but is not given a leading slash, unlike the alias keys.
    EXPECT_EQ((Entries{{"/app/", "/index.php"}, {"/api/", "route.php"}}), entriesOf(fallbacks));
}

TEST_F(SiteTablesTest, CgiInterpreters) {
    SiteTables::Table table;
    // One line can list several extensions separated by whitespace, and each one maps to the same
    // program.
    SiteTables::loadCgiTable(write("cgi.txt", "# interpreters\n"
                                              ".php .php5;PHPBuildIn\n"
                                              ".pl;C:/perl/bin/perl.exe\n"
                                              "\n"
                                              ".cgi  .sh ;/bin/sh -e\n"
                                              "noprogram\n"
                                              ".php;C:/php/php-cgi.exe\r\n"),
                             table);
    // The repeated ".php" keeps its first position but takes the later program. The program text
    // keeps its inner space ("/bin/sh -e"), and the blank before ';' is trimmed from the extension
    // list.
    EXPECT_EQ((Entries{{".php", "C:/php/php-cgi.exe"},
                       {".php5", "PHPBuildIn"},
                       {".pl", "C:/perl/bin/perl.exe"},
                       {".cgi", "/bin/sh -e"},
                       {".sh", "/bin/sh -e"}}),
              entriesOf(table));
    // The double space in ".cgi  .sh" must not yield an empty extension key.
    EXPECT_FALSE(table.containsKey(""));
}

TEST_F(SiteTablesTest, MimeTypes) {
    MimeTypes types(write("mime.txt", "# types\n"
                                      "text/html html htm\n"
                                      "  image/jpeg \t jpeg jpg  jpe\r\n"
                                      "\t\n"
                                      "   # indented comment\n"
                                      "application/x-lonely\n"
                                      "text/css\tcss"));
    // Lookups match exact case, so "HTML" misses. Unknown extensions, the empty string, "#" and a
    // type listed without extensions all fall back to "text/plain".
    const std::pair<const char*, const char*> cases[] = {
        {"html", "text/html"},
        {"htm", "text/html"},
        {"jpeg", "image/jpeg"},
        {"jpg", "image/jpeg"},
        {"jpe", "image/jpeg"},
        {"css", "text/css"},
        {"gif", "text/plain"},
        {"", "text/plain"},
        {"HTML", "text/plain"},
        {"#", "text/plain"},
        {"application/x-lonely", "text/plain"},
    };
    for (const auto& [ext, type] : cases) {
        EXPECT_STREQ(type, types.getMimeType(ext)) << ext;
    }
    // The six entries are html, htm, jpeg, jpg, jpe and css. This shows the size counts
    // extensions, and that "application/x-lonely" with none adds nothing.
    EXPECT_EQ(6u, types.getTypes().size());

    // Loading again replaces the table.
    types.load(write("mime2.txt", "text/x-new new\n"));
    // After the second load, "html" falls back to text/plain, so load discards the earlier table
    // instead of merging with it.
    EXPECT_STREQ("text/x-new", types.getMimeType("new"));
    EXPECT_STREQ("text/plain", types.getMimeType("html"));
}

TEST_F(SiteTablesTest, MissingFiles) {
    SiteTables::Table table;
    // The stale entry must be gone after loading a missing file, so the table is cleared even when
    // nothing is read.
    table.put("stale", "x");
    const std::string missing = dir + "/none.txt";
    EXPECT_NO_THROW(SiteTables::loadVdirTable(missing.c_str(), table));
    EXPECT_EQ(0u, table.size());
    EXPECT_NO_THROW(SiteTables::loadCgiTable(missing.c_str(), table));
    EXPECT_EQ(0u, table.size());

    // A MimeTypes built without a file answers every extension with "text/plain".
    MimeTypes types;
    EXPECT_STREQ("text/plain", types.getMimeType("html"));
    try {
        types.load(missing.c_str());
        FAIL() << "a missing mime table must not pass";
    } catch (const KvFileNotFoundException& e) {
        // The exception's message must name the missing path.
        EXPECT_NE(std::string::npos, std::string(e.getMessage().c_str()).find(missing));
    }
}

// Only the file names vdir.txt, cgi.txt and mime.txt inside `dir` are expected to be read by
// SiteTables::load.
TEST_F(SiteTablesTest, LoadsTheThreeFilesOfADirectory) {
    write("vdir.txt", "/v/;/srv/v\n");
    write("cgi.txt", ".php;PHPBuildIn\n");
    write("mime.txt", "text/html html\n");
    SiteTables tables;
    tables.load(dir.c_str());
    EXPECT_EQ((Entries{{"/v/", "/srv/v"}}), entriesOf(tables.vdirTable));
    EXPECT_EQ((Entries{{".php", "PHPBuildIn"}}), entriesOf(tables.cgiTable));
    EXPECT_STREQ("text/html", tables.mimeTypes.getMimeType("html"));

    std::filesystem::remove(dir + "/mime.txt");
    // A fresh object is used so the failure comes from the missing mime.txt alone, not from state
    // left by the first load.
    SiteTables without;
    EXPECT_THROW(without.load(dir.c_str()), KvFileNotFoundException);
}
