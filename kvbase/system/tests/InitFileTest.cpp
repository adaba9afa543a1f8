/*
 * Tests KvInitFile, a table of key and value pairs read from text lines split at a separator the
 * caller gives, and saved as key, separator, value and CR LF. The cases cover the parsing rules,
 * merging several opens into one table, the typed getters and putters, and reading through a
 * repository member name. They also cover saving, which replaces the target file whole and keeps
 * its permissions. The entries helper counts the files in the temporary directory to show that no
 * temporary file is left behind.
 */
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "kvbase/system/tests/TempDirTest.h"

#include "kvbase/core/KvException.h"
#include "kvbase/system/KvInitFile.h"
#include "kvbase/system/KvRepository.h"

namespace {

namespace fs = std::filesystem;

class KvInitFileTest : public TempDirTest {
protected:

    // Counts every entry in the temporary directory, so a temporary file left over from save shows
    // up as one more.
    int entries() const {
        return static_cast<int>(
            std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
    }

};

// Lines starting with #, after optional blanks, and empty lines are skipped, and keys and values
// are trimmed. Only the first separator splits, as in "a=b=c". A line with no separator adds
// nothing, so the size is 6. A repeated key takes the last value but keeps its first place in the
// saved order.
TEST_F(KvInitFileTest, ParsesAndSavesExactBytes) {
    put("init.txt", "# comment\r\n"
                    "\r\n"
                    "httpHost = localhost \r\n"
                    "httpPort=80\n"
                    "a=b=c\n"
                    "=x\n"
                    "key=\n"
                    "noseparator\n"
                    "  # indented comment=1\n"
                    "url=http://h/#top\n"
                    "httpPort=8080");
    KvInitFile ini;
    ini.open(path("init.txt").c_str(), "=");
    EXPECT_EQ(ini.size(), 6u);
    EXPECT_STREQ(ini.getValue("httpHost"), "localhost");
    EXPECT_EQ(ini.getIntValue("httpPort"), 8080);
    EXPECT_STREQ(ini.getValue("a"), "b=c");
    EXPECT_STREQ(ini.getValue(""), "x");
    EXPECT_STREQ(ini.getValue("key"), "");
    EXPECT_STREQ(ini.getValue("url"), "http://h/#top");
    EXPECT_STREQ(ini.getValue("noseparator"), "");

    ini.save(path("out.txt").c_str(), "=");
    EXPECT_EQ(get("out.txt"), "httpHost=localhost\r\nhttpPort=8080\r\na=b=c\r\n=x\r\nkey=\r\n"
                              "url=http://h/#top\r\n");
    // No temporary file is left behind.
    EXPECT_EQ(entries(), 2);
}

// The separator ": " must occur whole, so "plain=text" is no pair. The second open merges into the
// table: x takes 3, and y is added after the existing keys.
TEST_F(KvInitFileTest, SeparatorAndMerging) {
    put("one.txt", "k: v\nx: 1\nplain=text\n");
    put("two.txt", "y: 2\nx: 3\n");
    KvInitFile ini;
    ini.open(path("one.txt").c_str(), ": ");
    EXPECT_STREQ(ini.getValue("k"), "v");
    EXPECT_STREQ(ini.getValue("plain=text"), "");
    ini.open(path("two.txt").c_str(), ": ");
    ini.save(path("out.txt").c_str(), ": ");
    EXPECT_EQ(get("out.txt"), "k: v\r\nx: 3\r\ny: 2\r\n");

    // A failed open keeps what the table had.
    EXPECT_THROW(ini.open(path("missing.txt").c_str(), "="), KvFileNotFoundException);
    EXPECT_EQ(ini.size(), 3u);

    // The copy holds its own table: changing it leaves ini alone, and close on ini empties only
    // ini.
    KvInitFile copy(ini);
    copy.putValue("k", "changed");
    EXPECT_STREQ(ini.getValue("k"), "v");
    ini.close();
    EXPECT_EQ(ini.size(), 0u);
    EXPECT_STREQ(copy.getValue("x"), "3");
}

// putValue with a digit count formats a double to that many decimals. getIntValue reads a leading
// integer after blanks, stops at the first non-digit, and gives 0 for an absent key. getFlagValue
// is true only for the word true in any letter case, with nothing around it.
TEST_F(KvInitFileTest, TypedValues) {
    KvInitFile ini;
    ini.putValue("d", 3.14159, 2);
    ini.putValue("z", 2.5, 0);
    ini.putValue("n", -3);
    ini.putValue("u", static_cast<KvULong>(4000000000u));
    ini.putValue("t", true);
    ini.putValue("f", false);
    EXPECT_STREQ(ini.getValue("d"), "3.14");
    EXPECT_STREQ(ini.getValue("z"), "2");
    EXPECT_STREQ(ini.getValue("n"), "-3");
    EXPECT_STREQ(ini.getValue("u"), "4000000000");
    EXPECT_EQ(ini.getIntValue("n"), -3);
    EXPECT_EQ(ini.getIntValue("absent"), 0);
    // An absent key gives an empty string, never a null pointer.
    ASSERT_NE(ini.getValue("absent"), nullptr);
    EXPECT_STREQ(ini.getValue("absent"), "");

    struct {
        const char* value;
        bool flag;
    } flags[] = {{"true", true}, {"TRUE", true}, {"True", true},   {"yes", false},
                 {"1", false},   {"", false},    {"true ", false}, {"truex", false}};
    for (const auto& f : flags) {
        ini.putValue("flag", f.value);
        EXPECT_EQ(ini.getFlagValue("flag"), f.flag) << f.value;
    }
    EXPECT_TRUE(ini.getFlagValue("t"));
    EXPECT_FALSE(ini.getFlagValue("absent"));
    ini.putValue("i", "  42abc");
    EXPECT_EQ(ini.getIntValue("i"), 42);
}

TEST_F(KvInitFileTest, ReadsFromRepository) {
    put("init.txt", "httpPort=81\r\n");
    KvRepository repo;
    repo.create(path("cfg.rep").c_str());
    repo.addFile(path("init.txt").c_str(), "cfg/init.txt");
    repo.close();
    KvInitFile ini;
    // The "$archive:member" name reads the file stored inside the repository.
    ini.open(("$" + path("cfg.rep") + ":cfg/init.txt").c_str(), "=");
    EXPECT_EQ(ini.getIntValue("httpPort"), 81);
}

// Save keeps the mode 0640 of the file it replaces.
TEST_F(KvInitFileTest, SaveReplacesWholeOrNotAtAll) {
    put("init.txt", "old=1\r\n");
    ASSERT_EQ(chmod(path("init.txt").c_str(), 0640), 0);
    KvInitFile ini;
    ini.putValue("new", "2");
    ini.save(path("init.txt").c_str(), "=");
    EXPECT_EQ(get("init.txt"), "new=2\r\n");
    EXPECT_EQ(fs::status(path("init.txt")).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    // A save that runs out of room must leave the old file as it was. The file size limit
    // stands in for a full disk; it is set in a child so the test process keeps its limits.
    ini.putValue("long", std::string(5000, 'v').c_str());
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing the
        // child, and the 1000-byte limit is smaller than the 5000-byte value. Exit code 0 means
        // the save threw id -3, 2 means another id, 3 another exception and 1 no exception.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {1000, 1000};
        setrlimit(RLIMIT_FSIZE, &limit);
        try {
            ini.save(path("init.txt").c_str(), "=");
        } catch (const KvFileException& e) {
            _exit(e.getId() == -3 ? 0 : 2);
        } catch (...) {
            _exit(3);
        }
        // _exit ends the child without running the test teardown or static destructors it
        // inherited from the parent.
        _exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The old content and a single directory entry show that the failed save neither changed the
    // file nor left a temporary file behind.
    EXPECT_EQ(get("init.txt"), "new=2\r\n");
    EXPECT_EQ(entries(), 1);

    // A save into a missing directory fails without creating anything.
    EXPECT_THROW(ini.save(path("nodir/init.txt").c_str(), "="), KvFileException);
}

} // namespace
