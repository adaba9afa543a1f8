/*
 * Checks how KvFileInfo is filled, from an open KvFile or from each match of a KvDirectoryEntries
 * search, using files the fixture creates in a temporary directory. Cases cover size, access and
 * modification times, type codes, repository members named "$archive:member", wildcard matching
 * with sorted output, empty patterns, long paths and sizes beyond 32 bits.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kvbase/system/tests/TempDirTest.h"

#include "kvbase/core/KvException.h"
#include "kvbase/system/KvDirectoryEntries.h"
#include "kvbase/system/KvFile.h"
#include "kvbase/system/KvFileInfo.h"
#include "kvbase/system/KvRepository.h"

namespace {

namespace fs = std::filesystem;

class KvFileInfoTest : public TempDirTest {
protected:

    // The ASSERT returns only from this helper, so the calling test continues after a failed
    // utimensat.
    static void setTimes(const std::string& p, time_t access, time_t modified) {
        struct timespec t[2] = {{access, 0}, {modified, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), t, 0), 0);
    }
    static std::vector<std::string> list(const std::string& directory, const char* pattern) {
        KvDirectoryEntries entries(directory.c_str(), pattern);
        std::vector<std::string> names;
        KvFileInfo info;
        while (entries.nextEntry(info)) {
            names.emplace_back(info.getFilename().c_str());
        }
        // An exhausted search must keep returning false.
        EXPECT_FALSE(entries.nextEntry(info));
        return names;
    }

};

TEST_F(KvFileInfoTest, OpenFileReportsSizeTimesAndNormalType) {
    put("f.txt", "hello world");
    setTimes(path("f.txt"), 1100000000, 1000000000);
    KvFile f(path("f.txt").c_str());
    KvFileInfo info;
    f.getFileInfo(info);
    EXPECT_EQ(std::string(info.getFilename().c_str()), path("f.txt"));
    EXPECT_EQ(info.getFileSize(), 11);
    EXPECT_EQ(info.getFileType(), 0x80u);
    EXPECT_EQ(info.getTimeLastModified(), 1000000000u);
    EXPECT_EQ(info.getTimeLastAccess(), 1100000000u);
    // Birth time where the file system keeps one, else the modification time.
    uint64_t now = static_cast<uint64_t>(time(nullptr));
    uint64_t created = info.getTimeCreation();
    // The 60-second window accepts a birth time from the put() just before, since only the
    // modification time was set back.
    EXPECT_TRUE(created == 1000000000u || (created + 60 >= now && created <= now + 60)) << created;

    KvFileInfo copy(info);
    EXPECT_EQ(copy.getFileSize(), 11);
    EXPECT_EQ(copy.getTimeLastModified(), 1000000000u);

    KvFile closed;
    // A KvFile with nothing open throws instead of reporting info.
    EXPECT_THROW(closed.getFileInfo(info), KvFileException);
}

TEST_F(KvFileInfoTest, RepositoryMemberReportsItsOwnSize) {
    put("a.txt", "abc");
    KvRepository repo;
    repo.create(path("r.rep").c_str());
    repo.addFile(path("a.txt").c_str(), "a.txt");
    repo.close();
    setTimes(path("r.rep"), 1200000000, 1200000000);
    std::string name = "$" + path("r.rep") + ":a.txt";
    KvFile f(name.c_str());
    KvFileInfo info;
    f.getFileInfo(info);
    EXPECT_EQ(std::string(info.getFilename().c_str()), name);
    // The member's own size (3) is reported, not the archive's, and the modification time comes
    // from the archive file set above.
    EXPECT_EQ(info.getFileSize(), 3);
    EXPECT_EQ(info.getTimeLastModified(), 1200000000u);
}

TEST_F(KvFileInfoTest, ListsMatchingEntriesSorted) {
    for (const char* n : {"b.txt", "a.txt", ".hidden.txt", "c.log", "notxt", "x.txt.bak"}) {
        put(n, "12345");
    }
    fs::create_directory(path("sub.txt"));
    // Results are sorted by byte value, so ".hidden.txt" comes first; "*" also matches leading
    // dots and directories, while "x.txt.bak" fails because the match must reach the end of the
    // name.
    EXPECT_EQ(list(dir.string(), "*.txt"),
              (std::vector<std::string>{".hidden.txt", "a.txt", "b.txt", "sub.txt"}));
    std::vector<std::string> all = {".",     "..",    ".hidden.txt", "a.txt",    "b.txt",
                                    "c.log", "notxt", "sub.txt",     "x.txt.bak"};
    EXPECT_EQ(list(dir.string(), "*"), all);
    // "*.*" also matches "notxt", which has no dot, giving the same nine entries as "*".
    EXPECT_EQ(list(dir.string(), "*.*"), all);
    EXPECT_EQ(list(dir.string(), "?.txt"), (std::vector<std::string>{"a.txt", "b.txt"}));
    // Only "*" and "?" are wildcards.
    put("a[1].txt", "");
    EXPECT_EQ(list(dir.string(), "a[1].txt"), (std::vector<std::string>{"a[1].txt"}));
    EXPECT_TRUE(list(dir.string(), "[ab].txt").empty());

    KvDirectoryEntries entries(dir.c_str(), "s*");
    KvFileInfo info;
    ASSERT_TRUE(entries.nextEntry(info));
    // Only the sub.txt directory matches "s*"; its 0x10 type comes with isDirectory() true, while
    // c.log gets the 0x80 of the opened file.
    EXPECT_EQ(info.getFileType(), 0x10u);
    EXPECT_TRUE(info.isDirectory());
    KvDirectoryEntries files(dir.c_str(), "c.log");
    ASSERT_TRUE(files.nextEntry(info));
    EXPECT_EQ(info.getFileType(), 0x80u);
    EXPECT_EQ(info.getFileSize(), 5);
}

TEST_F(KvFileInfoTest, SpecialSearches) {
    put("only.txt", "x");
    EXPECT_TRUE(list(path("missing"), "*").empty());
    EXPECT_TRUE(list(path("missing/deeper"), "").empty());
    // An empty pattern: the last part of the directory argument names the entry.
    EXPECT_EQ(list(path("only.txt"), ""), (std::vector<std::string>{"only.txt"}));
    EXPECT_EQ(list(path("o*"), ""), (std::vector<std::string>{"only.txt"}));

    // A path longer than the old 259-character limit is searched whole.
    std::string deep = dir.string();
    while (deep.size() < 400) {
        deep += "/" + std::string(50, 'd');
        fs::create_directory(deep);
    }
    std::ofstream(deep + "/deep.txt") << "x";
    EXPECT_EQ(list(deep, "*.txt"), (std::vector<std::string>{"deep.txt"}));
}

TEST_F(KvFileInfoTest, SizeAbove4GiB) {
    {
        KvFile f;
        f.create(path("sparse.bin").c_str(), false);
        // 5,000,000,000 exceeds 2^32 = 4,294,967,296; ftruncate makes it a sparse file without
        // writing data, and the block ends f before the search.
        ASSERT_EQ(ftruncate(f.getFileHandle(), 5000000000LL), 0);
    }
    KvDirectoryEntries entries(dir.c_str(), "sparse.bin");
    KvFileInfo info;
    ASSERT_TRUE(entries.nextEntry(info));
    EXPECT_EQ(info.getFileSize(), 5000000000LL);
    KvFile f(path("sparse.bin").c_str());
    f.getFileInfo(info);
    EXPECT_EQ(info.getFileSize(), 5000000000LL);
}

} // namespace
